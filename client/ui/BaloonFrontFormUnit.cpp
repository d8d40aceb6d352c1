/*
 * Shows a message window that waits while a bar fills, then fades out together with the frame
 * window behind it. showBalloon sets the content and calls show(); the show event then places both
 * windows and starts HideTimer. Once the bar is full, HideTimer hands over to CloseTimer, whose
 * ticks lower both opacities until both windows close. The bar is emptied at the end of a fade,
 * ready for the next showing.
 */
#include "client/ui/BaloonFrontFormUnit.h"

#include "client/ui/ApplicationForm.h"
#include "client/ui/BaloonBackFormUnit.h"
#include "client/ui/Forms.h"
#include "client/ui/NotificationWindow.h"
#include "client/ui/Pictures.h"

#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace quenwick {

namespace {
const QColor silver(192, 192, 192);
} // namespace

BaloonGauge::BaloonGauge(QWidget* parent) : QWidget(parent) {}

void BaloonGauge::setProgress(int value) {
    value = std::clamp(value, MinValue, MaxValue);
    if (value == progress_)
        return;
    progress_ = value;
    update();
}

void BaloonGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), silver);
    // Multiplied before dividing, since integer division first would give 0 until the bar is full.
    // At width 68 and progress 50 this fills 34 pixels.
    const int filled = width() * (progress_ - MinValue) / (MaxValue - MinValue);
    painter.fillRect(QRect(0, 0, filled, height()), Qt::white);
}

// A prefix test, so that variants such as "wayland-egl" count as Wayland too.
bool platformPlacesWindows(const QString& platformName) {
    return !platformName.startsWith(QLatin1String("wayland"));
}

// The frame is borrowed, not owned. It may still be null after the fallback to forms(), which is
// why each use of back_ tests it.
TBaloonFrontForm::TBaloonFrontForm(TBaloonBackForm* back)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      back_(back ? back : forms().BaloonBackForm) {
    setObjectName(QStringLiteral("BaloonFrontForm"));
    setWindowTitle(QStringLiteral(""));
    FormCreate();
}

void TBaloonFrontForm::FormCreate() {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A notification closing must never end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(Width, Height);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    setMask(roundedTopLeftMask(size(), TopLeftCorner));

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(14, 20, 16, 16);

    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setGeometry(45, 16, 115, 32);
    Message->setWordWrap(true);
    Message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Line = new QFrame(this);
    Line->setObjectName(QStringLiteral("Line"));
    Line->setGeometry(0, 60, 125, 1);
    Line->setFrameShape(QFrame::NoFrame);
    Line->setAutoFillBackground(true);
    QPalette lp = Line->palette();
    lp.setColor(QPalette::Window, silver);
    Line->setPalette(lp);

    HideTimeoutProgress = new BaloonGauge(this);
    HideTimeoutProgress->setObjectName(QStringLiteral("HideTimeoutProgress"));
    HideTimeoutProgress->setGeometry(80, 75, 68, 10);

    HideTimer.setInterval(HideInterval);
    CloseTimer.setInterval(CloseInterval);
    connect(&HideTimer, &QTimer::timeout, this, &TBaloonFrontForm::HideTimerTimer);
    connect(&CloseTimer, &QTimer::timeout, this, &TBaloonFrontForm::CloseTimerTimer);
}

void TBaloonFrontForm::showBalloon(TrayState trayState, const QString& text) {
    Message->setText(text);
    // The tray's own icons: a new icon of a drawing each time would fill the pixmap cache anew
    // with every balloon.
    if (trayState >= 0 && trayState < static_cast<int>(pictures::tray.size()))
        Image->setPixmap(TApplicationFrm::trayPicture(trayState).pixmap(Image->size()));
    else
        Image->clear();
    // On a window already visible this sends no new show event, so FormShow does not run and the
    // position and timers stay as they are.
    show();
}

void TBaloonFrontForm::showEvent(QShowEvent* event) {
    // Before the window is mapped: the window manager reads its kind then.
    platform::markAsNotification(this);
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a window, and
    // must not start the showing again.
    if (!event->spontaneous())
        FormShow();
}

void TBaloonFrontForm::FormShow() {
    // Hidden from outside during the fade: start this showing afresh.
    if (CloseTimer.isActive()) {
        CloseTimer.stop();
        // The bar stands full during a fade. Left so, the first HideTimer tick would start the
        // next fade at once.
        HideTimeoutProgress->setProgress(BaloonGauge::MinValue);
    }
    // Against the full screen, not the work area, as the system's own notices sit.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (back_) {
        // On a 1920 by 1080 screen at the origin the frame goes to (1740, 940) and the message to
        // (1746, 946), which leaves 6 pixels of frame on every side.
        back_->move(screen.x() + screen.width() - TBaloonBackForm::Width,
                    screen.y() + screen.height() - TBaloonBackForm::Height - BottomMargin);
        back_->setAlphaBlendValue(100);
        back_->show();
        move(back_->x() + FrameWidth, back_->y() + FrameWidth);
    } else {
        move(screen.x() + screen.width() - TBaloonBackForm::Width + FrameWidth,
             screen.y() + screen.height() - TBaloonBackForm::Height - BottomMargin + FrameWidth);
    }
    setAlphaBlendValue(255);
    // Both windows stay on top and the frame has just been shown, so the message must be raised
    // above it.
    raise();
    HideTimer.start();
}

void TBaloonFrontForm::HideTimerTimer() {
    // Steps of 2 every 40 ms fill an empty bar in 50 ticks, about 2 seconds.
    HideTimeoutProgress->setProgress(HideTimeoutProgress->Progress() + 2);
    if (HideTimeoutProgress->Progress() >= BaloonGauge::MaxValue) {
        HideTimer.stop();
        CloseTimer.start();
    }
}

// The message sets the length of the fade: from 255 it falls by 20 a tick to 15 after 12 ticks,
// and the 13th closes both windows, about 650 ms in all. The frame, starting at 100, is already at
// 0 after 10 ticks and stays there.
void TBaloonFrontForm::CloseTimerTimer() {
    if (back_ && back_->alphaBlendValue() >= 10)
        back_->setAlphaBlendValue(back_->alphaBlendValue() - 10);
    if (alphaBlendValue() >= 20) {
        setAlphaBlendValue(alphaBlendValue() - 20);
        return;
    }
    CloseTimer.stop();
    HideTimeoutProgress->setProgress(BaloonGauge::MinValue);
    if (back_)
        back_->close();
    close();
}

void TBaloonFrontForm::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // Clicks on the picture, the text, the line or the bar reach this window too; only its own
    // surface counts.
    const QPoint at = event->position().toPoint();
    // A release is delivered here even when the pointer has left the window since the press, hence
    // the test against rect().
    if (event->button() == Qt::LeftButton && rect().contains(at) && !childAt(at))
        FormClick();
}

void TBaloonFrontForm::FormClick() {
    emit showMainRequested();
}

void TBaloonFrontForm::setAlphaBlendValue(int alpha) {
    // Clamped first, so alpha_ stays within 0 to 255 and the opacity passed on within 0 to 1.
    alpha_ = std::clamp(alpha, 0, 255);
    platform::setNotificationOpacity(this, alpha_ / 255.0);
}

} // namespace quenwick
