#include "client/ui/TargetTreeModel.h"

#include "client/core/Clock.h"
#include "client/core/StatusSummary.h"
#include "client/core/Target.h"
#include "client/core/TargetHistory.h"
#include "client/core/Texts.h"
#include "client/ui/Pictures.h"

#include <QPainter>
#include <QPen>
#include <QStringList>

namespace quenwick {

TargetTreeModel::TargetTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TargetTreeModel::setTargets(const Targets* targets) {
    // The monitor clears the tree at every step of a cycle; an empty tree need not reset again.
    if (!targets_ && (!targets || targets->empty()))
        return;
    beginResetModel();
    targets_ = targets && !targets->empty() ? targets : nullptr;
    rowOf_.clear();
    if (targets_) {
        rowOf_.assign(targets_->answerSize(), -1);
        int row = 0;
        for (const TTarget* t : *targets_)
            rowOf_[targets_->answerIndex(t)] = row++;
    }
    endResetModel();
}

const TTarget* TargetTreeModel::targetAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalPointer() || !targets_)
        return nullptr;
    return (*targets_)[index.row()];
}

int TargetTreeModel::pictureForStatus(int status) {
    switch (status) {
    case StatusOk:
        return PicOK;
    case StatusDown:
        return PicDown;
    case StatusWarning:
        return PicWarning;
    case StatusSuspended:
        return PicSuspended;
    default:
        return PicOK;
    }
}

int TargetTreeModel::pictureForLine(std::string_view line) {
    const LineMarkers m = findMarkers(line);
    if (m.up)
        return PicUp;
    return m.suspended ? PicSuspendedLine : PicOther;
}

QIcon TargetTreeModel::picture(int number) {
    static std::array<QIcon, 9> cache;
    if (number < 0 || number >= int(cache.size()))
        return {};
    QIcon& icon = cache[size_t(number)];
    if (icon.isNull()) {
        // A selected node keeps its picture: the style's tint would hide the state's colour. The
        // drawing engine keeps one added picture per mode, so the sizes go into a plain icon, for
        // screens of one and of two device pixels per pixel.
        const QIcon drawn(QString::fromLatin1(pictures::tree[size_t(number)]));
        for (const int size : {16, 32}) {
            const QPixmap pixmap = drawn.pixmap(size, QIcon::Normal);
            icon.addPixmap(pixmap, QIcon::Normal);
            icon.addPixmap(pixmap, QIcon::Selected);
        }
    }
    return icon;
}

QIcon TargetTreeModel::mutedPicture(int number) {
    static std::array<QIcon, 9> cache;
    if (number < 0 || number >= int(cache.size()))
        return {};
    QIcon& icon = cache[size_t(number)];
    if (icon.isNull()) {
        // Faded rather than greyed, so the state's colour still tells down from warning, and struck
        // through, so it is not taken for a suspended target; the halo keeps the stroke visible on
        // a selected row too.
        const QIcon full = picture(number);
        for (const int size : {16, 32}) {
            QPixmap marked(size, size);
            marked.fill(Qt::transparent);
            QPainter p(&marked);
            p.setRenderHint(QPainter::Antialiasing);
            p.setOpacity(0.55);
            p.drawPixmap(0, 0, full.pixmap(size, QIcon::Normal));
            p.setOpacity(1.0);
            const QLineF stroke(size * 0.12, size * 0.88, size * 0.88, size * 0.12);
            p.setPen(QPen(Qt::white, size / 5.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(stroke);
            p.setPen(QPen(QColor(40, 40, 40), size / 10.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(stroke);
            p.end();
            icon.addPixmap(marked, QIcon::Normal);
            icon.addPixmap(marked, QIcon::Selected);
        }
    }
    return icon;
}

void TargetTreeModel::refreshTargets() {
    if (targets_ && !targets_->empty())
        emit dataChanged(index(0, 0), index(int(targets_->size()) - 1, 0));
}

QString TargetTreeModel::toolTip(const TTarget& t) const {
    if (!history_)
        return {};
    QStringList lines;
    if (const std::optional<QDateTime> since = history_->since(t.Id))
        lines << sinceText(t.Status, *since, Clock::instance().currentDateTime(), history_->sinceKnown(t.Id));
    if (history_->isMuted(t.Id))
        lines << QString::fromUtf8(texts::mutedTip);
    return lines.join(QLatin1Char('\n'));
}

QString TargetTreeModel::shownToolTip(const QModelIndex& index, bool cutOff) const {
    if (!index.isValid())
        return {};
    QStringList lines;
    if (cutOff)
        lines << data(index, Qt::DisplayRole).toString();
    if (const QString tip = data(index, Qt::ToolTipRole).toString(); !tip.isEmpty())
        lines << tip;
    return lines.join(QLatin1Char('\n'));
}

QModelIndex TargetTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!targets_ || column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < targets_->size() ? createIndex(row, 0, nullptr) : QModelIndex();
    // A location line carries its target, whose address is unique: small integer ids would
    // collide in the view's index hash.
    const TTarget* t = targetAt(parent);
    if (!t || row >= int(t->Lines.size()))
        return {};
    return createIndex(row, 0, const_cast<TTarget*>(t));
}

QModelIndex TargetTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || !child.internalPointer())
        return {};
    if (!targets_)
        return {};
    const std::size_t at = targets_->answerIndex(static_cast<const TTarget*>(child.internalPointer()));
    return at < rowOf_.size() && rowOf_[at] >= 0 ? createIndex(rowOf_[at], 0, nullptr) : QModelIndex();
}

int TargetTreeModel::rowCount(const QModelIndex& parent) const {
    if (!targets_)
        return 0;
    if (!parent.isValid())
        return int(targets_->size());
    const TTarget* t = targetAt(parent);
    return t ? int(t->Lines.size()) : 0;
}

int TargetTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TargetTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !targets_)
        return {};
    if (const TTarget* t = targetAt(index)) {
        const bool muted = history_ && history_->isMuted(t->Id);
        switch (role) {
        case Qt::DisplayRole:
            return t->labelText();
        case Qt::AccessibleTextRole:
            // The picture alone tells the state; a screen reader is told it in words.
            return t->labelText() + QStringLiteral(", ") + spokenState(t->Status) +
                   (muted ? QString::fromUtf8(texts::mutedSpoken) : QString());
        case Qt::DecorationRole:
            return muted ? mutedPicture(pictureForStatus(t->Status)) : picture(pictureForStatus(t->Status));
        case Qt::ToolTipRole:
            return toolTip(*t);
        case PictureRole:
            return pictureForStatus(t->Status);
        case MutedRole:
            return muted;
        default:
            return {};
        }
    }
    const auto* owner = static_cast<const TTarget*>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
        return owner->lineText(index.row());
    case Qt::DecorationRole:
        return picture(pictureForLine(owner->Lines[size_t(index.row())]));
    case PictureRole:
        return pictureForLine(owner->Lines[size_t(index.row())]);
    default:
        return {};
    }
}

QVariant TargetTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The header is hidden, but a screen reader still reads it: a word, not the column's number.
    if (section == 0 && orientation == Qt::Horizontal &&
        (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return QString::fromLatin1(title);
    return {};
}

QString TargetTreeModel::spokenState(int status) {
    switch (status) {
    case StatusDown:
        return QStringLiteral("down");
    case StatusWarning:
        return QStringLiteral("warning");
    case StatusSuspended:
        return QStringLiteral("suspended");
    default:
        return QStringLiteral("up");
    }
}

Qt::ItemFlags TargetTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace quenwick
