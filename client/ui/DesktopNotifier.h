#pragma once

#include "client/core/DesktopNotice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QIcon;

namespace quenwick::platform {

class TrayIcon;

// The desktop's own notification, standing for the balloon where balloon windows cannot be
// placed or the user chose it. Each one replaces the one before instead of stacking, and can be
// clicked: `clicked` follows, as the balloon's own click does. Never a box.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show(const QString& title, const QString& text, const QIcon& picture) = 0;
    // A message beside the alerts: it neither replaces the latest notice nor is replaced by the next.
    virtual void showAside(const QString& title, const QString& text, const QIcon& picture) {
        show(title, text, picture);
    }
    // A notice that names targets, with the urgency and, where the service offers actions, the
    // default one (targetRequested) and muting (muteRequested). Where no service takes it,
    // noticeNotDelivered follows instead, for the balloon to stand in.
    virtual void showNotice(const DesktopNotice& notice, const QIcon& picture) = 0;
    // The latest notice, where it is still on screen and tells of problems (more than low
    // urgency), is replaced by this one; nothing happens otherwise. Never sends a new one.
    virtual void refreshNotice(const DesktopNotice& notice, const QIcon& picture) = 0;
    // The latest notice, where it is still on screen, goes.
    virtual void closeNotice() = 0;
    // Whether a notification service can be reached at all; one may still refuse a notice.
    virtual bool canNotify() const = 0;

signals:
    void clicked();
    // The default action of the latest notice: show the target with this id, or none (0 named).
    void targetRequested(qint32 id, bool named);
    void muteRequested(const QList<qint32>& ids);
    void noticeNotDelivered(quenwick::TrayState picture, const QString& text);
};

// The tray icon's own message: there on every desktop with a tray; no actions, so a click shows
// the first target named.
class TrayNotifier final : public DesktopNotifier {
    Q_OBJECT
public:
    explicit TrayNotifier(TrayIcon& tray, QObject* parent = nullptr);

    void show(const QString& title, const QString& text, const QIcon& picture) override;
    void showNotice(const DesktopNotice& notice, const QIcon& picture) override;
    // The tray's messages fade by themselves and cannot be reached afterwards.
    void refreshNotice(const DesktopNotice&, const QIcon&) override {}
    void closeNotice() override {}
    bool canNotify() const override { return true; }

private:
    TrayIcon& tray_;
    QList<qint32> named_; // of the latest notice; empty after a plain message
};

// The platform's notifier: the freedesktop service over D-Bus (the tray's message where the
// session has no bus), or the tray's message.
std::unique_ptr<DesktopNotifier> makeDesktopNotifier(TrayIcon& tray);

} // namespace quenwick::platform
