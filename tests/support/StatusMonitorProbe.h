#pragma once

#include "client/core/StatusMonitor.h"

#include <QTimer>

namespace quenwick {

// Single steps of the monitor's cycle, for tests and benchmarks that start in the middle of one:
// a message shown as the cycle would show it, an answer already on disk processed, the speech
// timer's tick.
class StatusMonitorProbe {
public:
    static void showMessage(StatusMonitor& m, MessageCode code) { m.ShowStatusMessage(code); }
    static void setTrayState(StatusMonitor& m, TrayState code, const QString& hint) {
        m.SetTrayState(code, hint);
    }
    static bool processStatusFile(StatusMonitor& m) { return m.ProcessStatusFile(); }
    static void clearTree(StatusMonitor& m) { m.ClearTree(); }
    static QTimer* speakTimer(StatusMonitor& m) { return m.SpeakTimer; }
    static const QString& speechText(const StatusMonitor& m) { return m.speechText_; }
};

} // namespace quenwick
