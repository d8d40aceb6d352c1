#pragma once

#include "client/core/AlertPolicy.h"
#include "client/core/DoNotDisturb.h"
#include "client/core/SettingsFile.h"
#include "client/core/StatusSummary.h"
#include "common/ServiceAddresses.h"

#include <QObject>

namespace quenwick {

// The settings as the running program holds them. Created before any window: the options dialog
// edits them (the main window its placement, Show and Sort), every other reader reads them here,
// and `changed` tells the readers to follow.
class LiveSettings : public QObject {
    Q_OBJECT
public:
    explicit LiveSettings(QObject* parent = nullptr);

    const Settings& values() const { return values_; }
    // Replaces the values; `changed` follows only when something differs.
    void setValues(const Settings& s);
    template <class F> void edit(F&& f) {
        Settings s = values_;
        f(s);
        setValues(s);
    }

    // The start-at-log-in choice of the options dialog; registration follows it when saved.
    bool runAtStartup() const { return runAtStartup_; }
    void setRunAtStartup(bool on);

    AlertSettings alertSettings() const;
    DoNotDisturb doNotDisturb() const;
    AlertPreferences alertPreferences() const;

    // Where the service lives, as the latest load of the file said (read at the first use when no
    // load came before).
    const ServiceAddresses& serviceAddresses() const;
    void setServiceAddresses(const ServiceAddresses& addresses) { addresses_ = addresses; }

    // program folder + settings.ini
    static QString filePath();

    // What a load of the file found wrong and was not told yet in this run, one line each;
    // empty when all was told. A file left as it was is not told about again at each reload.
    QString untoldProblems(const QStringList& problems);

signals:
    void changed();

private:
    Settings values_;
    mutable std::optional<ServiceAddresses> addresses_;
    bool runAtStartup_ = false;
    QStringList told_;
};

// What ApplySettings does with the poll timer and the main window's message.
struct ApplyDecision {
    enum Timer { Stop, StartAndPollNow, StartIfStopped };
    Timer timer = Stop;
    int message = -1; // message code to show, -1: none; StartAndPollNow hides the panel first
};

// Inactive: stop, message 0. Both credentials empty: stop, message 8. One empty: stop, message 1.
// Both filled: with StartPolling the message goes, the timer starts and a poll runs at once;
// without, a stopped timer starts, so a monitor that was polling goes on after a restart.
ApplyDecision decideApplySettings(const Settings& s, bool StartPolling);

} // namespace quenwick

namespace quenwick {

// RequestStatus's checks before a request goes out: message 8 when active without either
// credential, message 0 when inactive, else -1. With one credential the service's answer decides.
int decideRequestMessage(const Settings& s);

} // namespace quenwick
