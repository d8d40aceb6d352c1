#pragma once

#include "client/core/StatusSummary.h"
#include "client/core/Target.h"

#include <QString>
#include <string>

namespace quenwick::test {

// An answer written short: "1D 2U 3W 4S", target IDs with their state (Down, Up, Warning,
// Suspended; any other letter is up), labels "t<ID>". The statuses are written, as a summary does.
inline void makeTargets(Targets& targets, const QString& answer) {
    targets.beginBuild();
    for (const QString& item : answer.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qint32 id = item.chopped(1).toInt();
        const std::string label = "t" + std::to_string(id);
        targets.addTarget(id, label);
        switch (item.back().toLatin1()) {
        case 'D':
            targets.addLocationLine("P", "DOWN", "");
            break;
        case 'W':
            targets.addLocationLine("P", "DOWN", "");
            targets.addLocationLine("Q", "UP", "");
            break;
        case 'S':
            targets.addLocationLine("P", "Suspended", "");
            break;
        default:
            targets.addLocationLine("P", "UP", "");
        }
    }
    targets.endBuild();
    writeTargetStatuses(targets);
}

} // namespace quenwick::test
