#pragma once

#include <QColor>
#include <QWidget>

namespace quenwick::update {

// A horizontal progress bar painted the same on every desktop style: the filled part in the
// given colour on white, the percentage as text in the middle.
class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    int progress() const { return progress_; }
    void setProgress(int percent); // kept within 0..100

    static inline const QColor fillColor{176, 170, 253};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
};

} // namespace quenwick::update
