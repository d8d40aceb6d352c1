#pragma once

#include <QRegion>
#include <QSize>
#include <QWidget>
#include <array>
#include <span>

namespace quenwick {

// The window's full rectangle less a rounded top-left corner: row by row from the top, the
// number of pixels cut away at the left.
QRegion roundedTopLeftMask(QSize size, std::span<const int> cutPerRow);

// The translucent navy frame behind the balloon's message window. It has no behaviour of its own:
// the message window (TBaloonFrontForm) places it, shows it, sets its alpha and closes it.
class TBaloonBackForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 180;
    static constexpr int Height = 110;
    static constexpr std::array<int, 10> TopLeftCorner{9, 6, 4, 3, 2, 2, 1, 1, 1, 0};

    TBaloonBackForm();

    // Constant alpha of the whole window, 0 to 255.
    int alphaBlendValue() const { return alpha_; }
    void setAlphaBlendValue(int alpha);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();

    int alpha_ = 255;
};

} // namespace quenwick
