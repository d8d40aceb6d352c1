#pragma once

#include <QIcon>
#include <QWidget>
#include <array>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quenwick {

class ProgramMutexes;

// The hidden frame: owns the tray icon and its menu, writes the default settings file, and
// ends the program when it closes.
class TApplicationFrm : public QWidget {
    Q_OBJECT
public:
    explicit TApplicationFrm(const QString& mutexName);
    ~TApplicationFrm() override;

    // Shows the picture of `code` with `hint`; any other code hides the icon.
    void SetTrayState(int code, const QString& hint);
    void HideTrayIcons();
    // The code last passed to SetTrayState and shown, or -1 when no icon is shown.
    int trayState() const { return trayState_; }
    QString trayHint() const;
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const QString& mutexName);
    void CreateProgramMutexes(const QString& name);

    QSystemTrayIcon* trayIcon_ = nullptr;
    ProgramMutexes* mutexes_ = nullptr;
    int trayState_ = -1;
};

} // namespace quenwick
