#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace quenwick {

// The named objects that show other processes that the program runs: the user's own instance
// lock with the local server beside it (it takes requests from a second start), and one
// system-wide object. All go away with the process.
//
// The lock, taken first, decides which process is the user's one running program; only that one
// listens. A second start finds it through handOver() and ends. Only a process of the same user
// is listened to or believed, and only whole messages count.
class ProgramMutexes : public QObject {
    Q_OBJECT
public:
    // Creates the objects for `name`. Failing to create them, or finding them taken, is not an
    // error: see claim() for the decision whether to run.
    explicit ProgramMutexes(const QString& name, QObject* parent = nullptr);
    ~ProgramMutexes() override;

    // This process holds the instance lock and takes hand-overs.
    bool holdsSessionObject() const;
    bool holdsGlobalObject() const;

    // Asks a running program that holds `name` to show its main window; true when one of this
    // user answered within the time.
    static bool handOver(const QString& name, int timeoutMs = 1000);

    // How a claim ended.
    enum class Claim {
        Holder,       // this process is the one instance
        Unguarded,    // no lock can be made (no private folder for it): nothing decides, it runs
        HandedOver,   // the running program was asked to show itself; this start ends
        NotAnswering, // another process holds the lock but never answered; this start ends
    };

    // Decides whether this start runs. The objects when this process is the one instance (or
    // when no lock can be made at all, so nothing can be decided); null when another process
    // holds the lock: it was asked to show itself, and this start should end. Waits at most
    // `timeoutMs` for a holder that has the lock but does not listen or answer yet. `how` tells
    // which way it went; the two ways that need a word are written to the log as well.
    static std::unique_ptr<ProgramMutexes> claim(const QString& name, int timeoutMs = 5000,
                                                 Claim* how = nullptr);
    // What a start tells the user about how its claim ended; empty when there is nothing to tell.
    static QString claimMessage(Claim how);

signals:
    void showRequested();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quenwick
