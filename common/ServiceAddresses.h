#pragma once

#include <QString>

namespace quenwick {

// Where the service lives. Fixed defaults; an optional [Service] section of settings.ini
// (never written by the programs) points both programs elsewhere, e.g. at the demo service.
struct ServiceAddresses {
    QString statusBase; // scheme and host of the status API, no trailing '/'
    QString siteBase;   // scheme and host of the web site, no trailing '/'
    QString updateKey;  // minisign public key that release archives must be signed with
};

// The optional section and its keys.
namespace serviceKeys {
inline constexpr char section[] = "Service";
inline constexpr char statusBase[] = "StatusBase";
inline constexpr char siteBase[] = "SiteBase";
inline constexpr char updateKey[] = "UpdateKey";
} // namespace serviceKeys

inline constexpr char defaultStatusBase[] = "https://api.zarnell.com";
inline constexpr char defaultSiteBase[] = "https://www.zarnell.com";

class IniFile;

// The addresses a settings file gives.
ServiceAddresses serviceAddressesIn(const IniFile& ini);
// Read afresh from the program folder's settings file on each call (the updater's readings).
ServiceAddresses serviceAddresses();

} // namespace quenwick
