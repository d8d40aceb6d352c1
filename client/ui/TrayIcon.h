#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <memory>

class QMenu;

namespace quenwick::platform {

// The program's icon in the desktop's notification area, and whether the desktop has one at all.
// On Linux a status-notifier item of our own (its Status follows `setAttention`), or Qt's icon by
// XEmbed where no status-notifier host runs; elsewhere Qt's icon.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Activation { Trigger, Context, DoubleClick, Middle };

    // `menu` stays the caller's; the icon offers it as its context menu.
    explicit TrayIcon(QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& hint);
    QString toolTip() const;
    // Asks the host to draw the eye to the icon (a target is down); where it cannot, nothing.
    void setAttention(bool attention);
    bool attention() const;
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    bool isVisible() const;
    // Where the icon is on the screen; empty where the host does not say.
    QRect geometry() const;
    QMenu* contextMenu() const;
    // The tray's own message, where no notification service takes one; a click on it gives
    // messageClicked.
    void showMessage(const QString& title, const QString& text, const QIcon& picture);
    // Whether a tray host is there to show the icon: a status-notifier watcher with a host, or an
    // XEmbed tray manager.
    bool hostPresent() const;

signals:
    void activated(quenwick::platform::TrayIcon::Activation reason);
    void messageClicked();
    void hostPresentChanged(bool present);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quenwick::platform
