#pragma once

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

signals:
    void clicked();

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    void showThroughTray(const QString& title, const QString& text, const QIcon& picture);

    QSystemTrayIcon& fallback_;
    struct Service;
    Service* service_ = nullptr; // null where the platform has no such service
};

} // namespace quenwick::platform
