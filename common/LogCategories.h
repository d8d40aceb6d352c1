#pragma once

#include <QLoggingCategory>

// The logging categories that more than one file writes to, each named once. Warnings and above
// are on by default; QT_LOGGING_RULES="quenwick.*.debug=true" shows everything.
namespace quenwick {

Q_DECLARE_LOGGING_CATEGORY(pollLog)     // quenwick.poll: polls and the version check
Q_DECLARE_LOGGING_CATEGORY(transferLog) // quenwick.transfer: every download that failed, and why
Q_DECLARE_LOGGING_CATEGORY(updateLog)   // quenwick.update: the update, its refusals and rollbacks
Q_DECLARE_LOGGING_CATEGORY(alertsLog)   // quenwick.alerts: sounds and speech that cannot be given

} // namespace quenwick
