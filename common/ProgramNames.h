#pragma once

#include <QString>

namespace quenwick {

// The two programs' file names in the program folder.
#ifdef Q_OS_WIN
inline constexpr char executableSuffix[] = ".exe";
#else
inline constexpr char executableSuffix[] = "";
#endif

// The settings file both programs read in the program folder.
inline constexpr char settingsFileName[] = "settings.ini";

inline QString clientProgramName() {
    return QStringLiteral("Tolvane") + QLatin1String(executableSuffix);
}

inline QString updaterProgramName() {
    return QStringLiteral("update") + QLatin1String(executableSuffix);
}

// The helper both programs run for each download, so that neither loads the TLS stack.
inline QString fetchProgramName() {
    return QStringLiteral("fetch") + QLatin1String(executableSuffix);
}

} // namespace quenwick
