#include "client/ui/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quenwick {

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    // Tight, as the design's groups are: two items fit in a group 73 pixels high.
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(2);
    int id = 0;
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        group_->addButton(button, id++);
        // Each item only as wide as its text: a control placed beside one inside the group takes
        // its own clicks.
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    connect(group_, &QButtonGroup::idClicked, this, &TRadioGroup::itemIndexChanged);
}

int TRadioGroup::itemIndex() const {
    return group_->checkedId();
}

int TRadioGroup::count() const {
    return int(group_->buttons().size());
}

void TRadioGroup::setItemIndex(int index) {
    index = std::clamp(index, -1, count() - 1);
    if (index < 0) {
        // An exclusive group will not uncheck its last button.
        group_->setExclusive(false);
        for (QAbstractButton* b : group_->buttons())
            b->setChecked(false);
        group_->setExclusive(true);
    } else {
        group_->button(index)->setChecked(true);
    }
    emit itemIndexChanged(index);
}

} // namespace quenwick
