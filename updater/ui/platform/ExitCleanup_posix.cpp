/*
 * Turns a signal into an event-loop action through a pipe: the handler writes the signal number,
 * and a notifier reads it, removes the folders and raises the signal again. All guards share one
 * state; the first installs the handlers and the last puts the previous ones back.
 */
#include "updater/ui/ExitCleanup.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStringList>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace quenwick::update {

namespace {

constexpr std::array<int, 4> watched{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int pipeEnds[2] = {-1, -1};

void onSignal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

struct State {
    QStringList folders;
    std::array<struct sigaction, watched.size()> previous{};
    std::unique_ptr<QSocketNotifier> notifier;
};

State& state() {
    static State s;
    return s;
}

void restoreHandlers() {
    for (size_t i = 0; i < watched.size(); ++i)
        ::sigaction(watched[i], &state().previous[i], nullptr);
}

// Runs in the event loop, never inside the signal handler.
void endBySignal(int signal) {
    for (const QString& folder : std::as_const(state().folders))
        QDir(folder).removeRecursively();
    state().folders.clear();
    // Must come before raise, or onSignal would catch the signal again.
    restoreHandlers();
    ::raise(signal);
}

int pendingSignal() {
    unsigned char byte = 0;
    // The pipe does not block, so an empty one gives 0, meaning no signal.
    return ::read(pipeEnds[0], &byte, 1) == 1 ? byte : 0;
}

} // namespace

ExitCleanup::ExitCleanup(const QString& folder) {
    State& s = state();
    // Made once and kept for later guards; if it fails, the folder is not registered.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    s.folders << folder;
    if (s.folders.size() > 1)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < watched.size(); ++i)
        ::sigaction(watched[i], &action, &s.previous[i]);
    s.notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [] {
        if (const int signal = pendingSignal())
            endBySignal(signal);
    });
}

ExitCleanup::~ExitCleanup() {
    State& s = state();
    // Empty after endBySignal, which has already restored the handlers.
    if (s.folders.isEmpty())
        return;
    const QString folder = s.folders.takeLast();
    if (!s.folders.isEmpty())
        return;
    s.notifier.reset();
    // Read after the notifier is gone and before the handlers are restored, so a byte still
    // waiting is handled here.
    const int signal = pendingSignal();
    restoreHandlers();
    // A signal that came in after the last turn of the loop still ends the program.
    if (signal) {
        QDir(folder).removeRecursively();
        ::raise(signal);
    }
}

} // namespace quenwick::update
