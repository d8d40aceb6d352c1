#pragma once

// Everything the updater's flow needs from its core: signature check, staged install, delete list.
#include "DeleteList.h"
#include "Signature.h"
#include "StagedInstall.h"
#include "UpdateErrors.h"
#include "UpdateNames.h"
