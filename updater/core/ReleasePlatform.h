#pragma once

#include "common/ProgramNames.h"

#include <QString>

namespace quenwick::update {

// What differs between the platforms' releases; one file per platform, chosen by CMake.

// The folder of the service that holds this platform's archives: "linux", "windows".
QString releaseFolder();

// The client's executable in the program folder: the one name both programs use.
using quenwick::clientProgramName;

} // namespace quenwick::update
