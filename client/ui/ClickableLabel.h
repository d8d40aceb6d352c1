#pragma once

#include <QLabel>

namespace quenwick {

// A text that acts as a link: blue, a hand over it, reached by Tab. A left click pressed and
// released on it, or Space or Enter while it has the focus, emits clicked(); other buttons and a
// press dragged off before the release do nothing. With the focus it is framed, as a button is.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(const QString& text, QWidget* parent = nullptr, bool underlined = false);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed_ = false;
};

// Shows a window, puts it above the others and gives it the focus.
void bringToFront(QWidget* window);

} // namespace quenwick
