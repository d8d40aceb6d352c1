#include "client/core/SignalWatcher.h"

namespace quenwick::platform {

// A windowed program here is ended through its windows' messages, which Qt turns into closing
// events already; there is nothing to watch.
struct SignalWatcher::Impl {};

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent), d(new Impl) {}

SignalWatcher::~SignalWatcher() = default;

} // namespace quenwick::platform
