/*
 * Gives the shared logging categories their single definitions, so every file that logs uses the
 * same objects.
 */
#include "common/LogCategories.h"

namespace quenwick {

Q_LOGGING_CATEGORY(pollLog, "quenwick.poll", QtWarningMsg)
Q_LOGGING_CATEGORY(transferLog, "quenwick.transfer", QtWarningMsg)
Q_LOGGING_CATEGORY(updateLog, "quenwick.update", QtWarningMsg)
Q_LOGGING_CATEGORY(alertsLog, "quenwick.alerts", QtWarningMsg)

} // namespace quenwick
