#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace quenwick {

// The named objects that show other processes that the program runs: one for the user's
// session (it also takes requests from a second start) and one system-wide. Both go away with
// the process. A second start finds the first through handOver() and ends.
class ProgramMutexes : public QObject {
    Q_OBJECT
public:
    // Creates the objects for `name`. Failing to create them, or finding them taken, is not an
    // error: the program runs the same way.
    explicit ProgramMutexes(const QString& name, QObject* parent = nullptr);
    ~ProgramMutexes() override;

    bool holdsSessionObject() const;
    bool holdsGlobalObject() const;

    // Asks a running program that holds `name` to show its main window; true when one answered.
    static bool handOver(const QString& name, int timeoutMs = 1000);

signals:
    void showRequested();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quenwick
