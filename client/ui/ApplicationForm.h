#pragma once

#include "client/core/DesktopNotice.h"
#include "client/core/ProgramMutex.h"
#include "client/core/StatusMessages.h"

#include <QIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace quenwick {

namespace platform {
class DesktopNotifier;
class TrayIcon;
} // namespace platform

// The hidden frame: owns the tray icon and its menu, knows whether the desktop has a tray, writes the default
// settings file, and ends the program when it closes.
class TApplicationFrm : public QWidget {
    Q_OBJECT
public:
    TApplicationFrm();
    ~TApplicationFrm() override;

    // Creation work that may show an error box; run by the start-up. `save` writes the live
    // settings at closing.
    void FormCreate();
    // The named objects already claimed by the start-up, taken instead of making them anew.
    void adoptProgramMutexes(std::unique_ptr<ProgramMutexes> claimed) { claimed_ = std::move(claimed); }
    // unattended: the session ends, nobody is there to answer a box.
    void setSaveAtClose(std::function<void(bool unattended)> save) { save_ = std::move(save); }
    // The session or the system ends the program: the closing runs without asking anything.
    void endSession();
    // True once the frame has closed: the program ends, also when its loop has not started yet.
    bool closed() const { return closed_; }
    // Where the tray icon is on the screen; empty when the platform does not say.
    QRect trayRect() const;

    // Shows the picture of `code` with `hint`; any other code hides the icon.
    void SetTrayState(quenwick::TrayState code, const QString& hint);
    void HideTrayIcons();
    // The balloon's text as a desktop notification, where balloon windows cannot be placed.
    void showNotification(quenwick::TrayState trayState, const QString& text);
    // A message beside the alerts, never in place of one (what cannot be given, for instance).
    void showAside(quenwick::TrayState trayState, const QString& text);
    // A desktop notification that names the changed targets, instead of the balloon.
    void showNotice(const quenwick::DesktopNotice& notice);
    // The notice on screen follows a change made after it (see DesktopNotifier).
    void refreshNotice(const quenwick::DesktopNotice& notice);
    void closeNotice();
    // Whether a notification service can be reached at all.
    bool canNotify() const;
    // The code last passed to SetTrayState and shown; none while no icon is shown.
    std::optional<quenwick::TrayState> trayState() const { return trayState_; }
    QString trayHint() const;
    // Whether the desktop has a tray to show the icon in; trayChanged follows a change.
    bool trayHostPresent() const;
    platform::TrayIcon* trayIcon() const { return trayIcon_; }
    ProgramMutexes* mutexes() const { return mutexes_; }

    static QIcon trayPicture(int code);

    QMenu* TrayPopup = nullptr;
    QAction* piShow = nullptr;
    QAction* piOptions = nullptr;
    QAction* piHelp = nullptr;
    QAction* N1 = nullptr;
    QAction* piExitProgram = nullptr;

public slots:
    void TrayIconClick();
    void piShowClick();
    void piOptionsClick();
    void piHelpClick();
    void piExitProgramClick();

signals:
    // From the notice: no service took it (the balloon stands in), its default action, muting.
    void noticeNotDelivered(quenwick::TrayState trayState, const QString& text);
    void targetRequested(qint32 id, bool named);
    void muteRequested(const QList<qint32>& ids);
    // The tray's state, hint or host changed.
    void trayChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateProgramMutexes();

    platform::TrayIcon* trayIcon_ = nullptr;
    platform::DesktopNotifier* notifier_ = nullptr;
    ProgramMutexes* mutexes_ = nullptr;
    std::optional<quenwick::TrayState> trayState_;
    std::function<void(bool)> save_;
    std::unique_ptr<ProgramMutexes> claimed_;
    bool closed_ = false;
    bool askOnFailedSave_ = true;
};

} // namespace quenwick
