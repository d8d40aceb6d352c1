#include "ServiceAddresses.h"

#include "IniFile.h"
#include "ProgramFolder.h"

namespace quenwick {

namespace {
QString base(const IniFile& ini, QByteArrayView key, const char* def) {
    QString value = ini.readText("Service", key, QString::fromLatin1(def));
    while (value.endsWith(u'/'))
        value.chop(1);
    return value.isEmpty() ? QString::fromLatin1(def) : value;
}
} // namespace

ServiceAddresses serviceAddresses() {
    const IniFile ini(programFile(QStringLiteral("settings.ini")));
    return {base(ini, "StatusBase", defaultStatusBase), base(ini, "SiteBase", defaultSiteBase),
            ini.readText("Service", "UpdateKey")};
}

} // namespace quenwick
