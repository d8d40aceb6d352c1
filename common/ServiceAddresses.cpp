/*
 * Reads the service's addresses from the settings, falling back to the built-in ones for both
 * bases; the update key is read without a fallback of its own here.
 */
#include "common/ServiceAddresses.h"

#include "common/IniFile.h"
#include "common/ProgramFolder.h"

namespace quenwick {

namespace {
QString base(const IniFile& ini, QByteArrayView key, const char* def) {
    QString value = ini.readText(serviceKeys::section, key, QString::fromLatin1(def));
    // Every trailing '/' goes, and a value made only of slashes ends up empty and gives the
    // default.
    while (value.endsWith(u'/'))
        value.chop(1);
    return value.isEmpty() ? QString::fromLatin1(def) : value;
}
} // namespace

ServiceAddresses serviceAddresses() {
    return serviceAddressesIn(IniFile(settingsFile()));
}

ServiceAddresses serviceAddressesIn(const IniFile& ini) {
    return {base(ini, serviceKeys::statusBase, defaultStatusBase),
            base(ini, serviceKeys::siteBase, defaultSiteBase),
            ini.readText(serviceKeys::section, serviceKeys::updateKey)};
}

} // namespace quenwick
