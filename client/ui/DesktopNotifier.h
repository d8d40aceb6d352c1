#pragma once

#include "client/core/DesktopNotice.h"

#include <QList>
#include <QObject>
#include <QString>

class QIcon;
class QSystemTrayIcon;

namespace quenwick::platform {

// The desktop's own notification, standing for the balloon where balloon windows cannot be
// placed. Each one replaces the one before instead of stacking, and can be clicked: `clicked`
// follows, as the balloon's own click does. Where the desktop's notification service is missing or
// refuses, the tray icon's message is used instead (logged once, never a box).
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QSystemTrayIcon& fallback, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void show(const QString& title, const QString& text, const QIcon& picture);
    // A notice that names targets, with the urgency and, where the service offers actions, the
    // default one (targetRequested) and muting (muteRequested). Where no service takes it,
    // noticeNotDelivered follows instead, for the balloon to stand in; never a box.
    void showNotice(const DesktopNotice& notice, const QIcon& picture);
    // Whether a notification service can be reached at all; one may still refuse a notice.
    bool canNotify() const { return service_ != nullptr; }

signals:
    void clicked();
    // The default action of the latest notice: show the target with this id, or none (0 named).
    void targetRequested(qint32 id, bool named);
    void muteRequested(const QList<qint32>& ids);
    void noticeNotDelivered(quenwick::TrayState picture, const QString& text);

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    void showThroughTray(const QString& title, const QString& text, const QIcon& picture);
    void notify(const DesktopNotice& notice, const QIcon& picture);
    void logFailure(const QString& why);

    QSystemTrayIcon& fallback_;
    struct Service;
    Service* service_ = nullptr; // null where the platform has no such service
};

} // namespace quenwick::platform
