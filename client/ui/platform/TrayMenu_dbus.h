#pragma once

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

class QMenu;

// "quenwick.desktop": the tray's host coming and going, and what the bus refused.
Q_DECLARE_LOGGING_CATEGORY(desktopLog)

namespace quenwick::platform {

class DbusMenuAdaptor;

// A QMenu as com.canonical.dbusmenu (version 3), for the host of a status-notifier item to draw:
// its actions' labels ('&' access keys as '_'), enabled, visible, separators and check marks;
// a "clicked" event triggers the action. Changes to the actions are told as they happen.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    explicit TrayMenu(QMenu* menu, QObject* parent = nullptr);
    ~TrayMenu() override;

    // Exports the menu at `path`; false, with the reason logged, where the bus refuses.
    bool exportOn(QDBusConnection bus, const QString& path);
    void unexport();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DbusMenuAdaptor;
    struct Impl;
    Impl* d;
};

// The menu's label with its access key as the protocol marks it: "&Close" -> "_Close",
// "&&" -> "&", "_" -> "__".
QString dbusMenuLabel(const QString& text);

} // namespace quenwick::platform
