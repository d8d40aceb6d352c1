#pragma once

#include "common/Error.h"

namespace quenwick::update {

// The update is not trusted: bad or foreign signature, wrong file, not newer.
class UpdateRejected : public Error {
    using Error::Error;
};

// The archive was refused or broken, or the install could not finish; the installation is as before.
class UpdateDamaged : public Error {
    using Error::Error;
};

} // namespace quenwick::update
