#include "updater/ui/ExitCleanup.h"

namespace quenwick::update {

// A windowed program ends by messages here, which run the usual destructors.
ExitCleanup::ExitCleanup(const QString&) {}
ExitCleanup::~ExitCleanup() = default;

} // namespace quenwick::update
