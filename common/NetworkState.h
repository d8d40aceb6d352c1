#pragma once

namespace quenwick::platform {

// True only when the system's network manager says the machine is disconnected. No manager, no
// answer yet, or any other state counts as connected: a poll is never held back on a guess.
// Returns at once with the state last heard: the manager is followed on the application's thread
// from the application's construction on (one question, then its change signals), so a call made
// before it has answered counts as connected.
bool networkSaysDisconnected();

} // namespace quenwick::platform
