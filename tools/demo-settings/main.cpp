// Writes the settings.ini of a demo program folder: the default text, the demo account with its
// credentials encoded as the program stores them, and a [Service] section pointing at the demo service.
#include "client/core/SettingsFile.h"
#include "common/Error.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: demo-settings SETTINGS_FILE SERVICE_BASE_URL USER KEY\n");
        return 2;
    }
    try {
        // The first-run question belongs to a real installation, not to the demo.
        quenwick::settings::writeAccountFile(args[1], args[2], args[3], args[4]);
    } catch (const quenwick::Error& e) {
        std::fprintf(stderr, "demo-settings: %s\n", e.what());
        return 1;
    }
    return 0;
}
