#pragma once

namespace quenwick::platform {

// True only when the system's network manager says the machine is disconnected. No manager, no
// answer in time, or any other state counts as connected: a poll is never held back on a guess.
bool networkSaysDisconnected();

} // namespace quenwick::platform
