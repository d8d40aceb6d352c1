// Writes the settings.ini of a demo program folder: the default text, the demo account with its
// credentials encoded as the program stores them, and a [Service] section pointing at the demo service.
#include "Error.h"
#include "IniFile.h"
#include "SettingsFile.h"
#include "ValueCodec.h"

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
    const QString& path = args[1];
    const QByteArray base = args[2].toUtf8();
    try {
        quenwick::writeFileAtomically(path, quenwick::settings::defaultText());
        quenwick::IniFile ini(path);
        ini.writeString("User", "Username", quenwick::EncodeText(args[3].toUtf8()));
        ini.writeString("User", "API", quenwick::EncodeText(args[4].toUtf8()));
        // The first-run question belongs to a real installation, not to the demo.
        ini.writeString("Main", "Init", "1");
        ini.writeString("Service", "StatusBase", base);
        ini.writeString("Service", "SiteBase", base);
    } catch (const quenwick::Error& e) {
        std::fprintf(stderr, "demo-settings: %s\n", e.what());
        return 1;
    }
    return 0;
}
