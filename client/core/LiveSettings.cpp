/*
 * Holds the current settings and derives from them the smaller structures that alerts and polling
 * work with. Changes to the values and the start-up choice emit one signal, and only on a real
 * difference. The two free functions at the end keep no state: they turn a set of settings into a
 * timer action or a message code.
 */
#include "client/core/LiveSettings.h"

#include "client/core/SettingsStore.h"
#include "client/core/StatusMessages.h"
#include "client/core/Texts.h"
#include "common/ProgramFolder.h"

namespace quenwick {

LiveSettings::LiveSettings(QObject* parent) : QObject(parent) {}

void LiveSettings::setValues(const Settings& s) {
    if (s == values_)
        return;
    // Stored before the signal goes out, so a slot that calls values() already sees the new ones.
    values_ = s;
    emit changed();
}

void LiveSettings::setRunAtStartup(bool on) {
    if (on == runAtStartup_)
        return;
    runAtStartup_ = on;
    emit changed();
}

AlertSettings LiveSettings::alertSettings() const {
    return {values_.usePopups, values_.use, values_.time};
}

DoNotDisturb LiveSettings::doNotDisturb() const {
    return {values_.silentEnabled, values_.silentFrom, values_.silentTo};
}

AlertPreferences LiveSettings::alertPreferences() const {
    return {alertSettings(), doNotDisturb(), values_.notifications, settings::followsDesktopQuiet(values_),
            settings::alertsOnNewProblems(values_)};
}

const ServiceAddresses& LiveSettings::serviceAddresses() const {
    // The file is read here at most once; after that only setServiceAddresses replaces the result,
    // without emitting changed.
    if (!addresses_)
        addresses_ = SettingsStore::readServiceAddresses(filePath());
    return *addresses_;
}

QString LiveSettings::filePath() {
    return settingsFile();
}

QString LiveSettings::untoldProblems(const QStringList& problems) {
    QStringList untold;
    for (const QString& p : problems) {
        // Compared by whole text: after a call with A, a call with A and B returns only B.
        if (!told_.contains(p))
            untold << p;
    }
    told_ += untold;
    return untold.join(u'\n');
}

ApplyDecision decideApplySettings(const Settings& s, bool StartPolling) {
    const bool noUser = s.username.isEmpty();
    const bool noKey = s.apiKey.isEmpty();
    if (!s.active)
        return {ApplyDecision::Stop, MsgInactive};
    // Has to come before the test for either one, which would match this case too.
    if (noUser && noKey)
        return {ApplyDecision::Stop, MsgNoAccount};
    if (noUser || noKey)
        return {ApplyDecision::Stop, MsgNoCredential};
    if (StartPolling)
        return {ApplyDecision::StartAndPollNow, -1};
    return {ApplyDecision::StartIfStopped, -1};
}

} // namespace quenwick

namespace quenwick {

int decideRequestMessage(const Settings& s) {
    if (s.active && s.username.isEmpty() && s.apiKey.isEmpty())
        return MsgNoAccount;
    if (!s.active)
        return MsgInactive;
    return -1;
}

} // namespace quenwick
