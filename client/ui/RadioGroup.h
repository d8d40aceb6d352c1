#pragma once

#include <QGroupBox>

class QButtonGroup;

namespace quenwick {

// A titled group of radio buttons chosen by item index, -1 for none.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;
    // Clamps into -1 .. count - 1, as the stored value may be anything.
    void setItemIndex(int index);
    int count() const;

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup* group_;
};

} // namespace quenwick
