/*
 * Turns termination signals into a Qt signal by way of a pipe. The handler writes the signal's
 * number as one byte, and a socket notifier reads it in the event loop, where ordinary code may
 * run. Handler and watcher share writeEnd, which also marks that a watcher is active: a second one
 * stays idle.
 */
#include "client/core/SignalWatcher.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quenwick::platform {

namespace {

constexpr std::array watched{SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe, for the handler; -1 while no watcher exists.
volatile sig_atomic_t writeEnd = -1;

// Only what is safe inside a signal handler: one write of the signal's number.
extern "C" void onSignal(int signo) {
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (writeEnd >= 0) [[maybe_unused]]
        const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

struct SignalWatcher::Impl {
    int pipe[2] = {-1, -1};
    std::array<struct sigaction, watched.size()> previous{};
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent), d(new Impl) {
    if (writeEnd >= 0 || ::pipe2(d->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Set before the handlers are installed, so the first signal already finds the pipe.
    writeEnd = d->pipe[1];
    d->notifier = std::make_unique<QSocketNotifier>(d->pipe[0], QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(d->pipe[0], &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < watched.size(); ++i)
        ::sigaction(watched[i], &action, &d->previous[i]);
}

SignalWatcher::~SignalWatcher() {
    if (!d->notifier)
        return;
    // The old handlers return before the pipe closes; otherwise a late signal could write to a
    // closed or reused descriptor.
    for (size_t i = 0; i < watched.size(); ++i)
        ::sigaction(watched[i], &d->previous[i], nullptr);
    writeEnd = -1;
    d->notifier.reset();
    ::close(d->pipe[0]);
    ::close(d->pipe[1]);
}

} // namespace quenwick::platform
