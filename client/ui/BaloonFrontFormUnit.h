#pragma once

#include "client/core/StatusMessages.h"

#include <QTimer>
#include <QWidget>
#include <array>

class QLabel;
class QFrame;

namespace quenwick {

class TBaloonBackForm;

// A horizontal bar without border or text: silver background, white fill.
class BaloonGauge : public QWidget {
    Q_OBJECT
public:
    explicit BaloonGauge(QWidget* parent);
    static constexpr int MinValue = 0;
    static constexpr int MaxValue = 100;
    int Progress() const { return progress_; }
    void setProgress(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = MinValue;
};

// The balloon's message window: status picture, summary text and a bar that fills while it waits,
// then both windows fade out and close. It drives the frame window behind it (place, show, alpha,
// close); the frame does nothing on its own.
class TBaloonFrontForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 168;
    static constexpr int Height = 98;
    static constexpr std::array<int, 5> TopLeftCorner{4, 2, 1, 1, 0};
    static constexpr int FrameWidth = 6;     // of the back window around this one
    static constexpr int BottomMargin = 30;  // between the back window and the screen's bottom
    static constexpr int HideInterval = 40;  // ms
    static constexpr int CloseInterval = 50; // ms

    explicit TBaloonFrontForm(TBaloonBackForm* back = nullptr);

    // Fills in the picture of the tray state and the text, then shows the balloon. While it is
    // visible only the picture and text change; the running timers carry on. Where the platform
    // cannot place or fade windows the alert policy sends no balloon.
    void showBalloon(quenwick::TrayState trayState, const QString& text);

    int alphaBlendValue() const { return alpha_; }

    // Controls, named as the window's parts.
    QLabel* Image = nullptr;
    QLabel* Message = nullptr;
    QFrame* Line = nullptr;
    BaloonGauge* HideTimeoutProgress = nullptr;
    QTimer HideTimer;
    QTimer CloseTimer;

    // Timer handlers, public so that they can be driven tick by tick.
    void HideTimerTimer();
    void CloseTimerTimer();

signals:
    // A click on the balloon's own surface: bring up the main window. The balloon stays.
    void showMainRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClick();
    void setAlphaBlendValue(int alpha);

    TBaloonBackForm* back_;
    int alpha_ = 255;
};

// False where windows cannot be placed or faded by the program (Wayland).
bool platformPlacesWindows(const QString& platformName);

} // namespace quenwick
