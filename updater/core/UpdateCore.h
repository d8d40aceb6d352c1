#pragma once

// Everything the updater's flow needs from its core: signature check, staged install, delete list.
#include "updater/core/DeleteList.h"
#include "updater/core/Signature.h"
#include "updater/core/StagedInstall.h"
#include "updater/core/UpdateErrors.h"
#include "updater/core/UpdateNames.h"
