#pragma once

#include <QObject>
#include <memory>

namespace quenwick::platform {

// Turns the system's requests to end the program (SIGTERM, SIGINT, SIGHUP where there are
// signals) into a Qt signal on the thread that made the watcher, so the program can close the
// way its own Close command does. One watcher at a time; its end gives the signals back their
// earlier handlers.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signo);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quenwick::platform
