#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <array>
#include <vector>

namespace quenwick {

class Targets;
class TTarget;
class TargetHistory;

// The status tree over the target list: a top-level row per target, a child row per location
// line. Rows refer to the list's targets without owning them; the model must be cleared before
// the list is emptied or rebuilt.
class TargetTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Picture numbers of the tree's image list.
    enum Picture {
        PicClock = 0,
        PicOK = 1,
        PicWarning = 2,
        PicSuspended = 3,
        PicDown = 4,
        PicKey = 5,
        PicUp = 6,
        PicOther = 7,
        PicSuspendedLine = 8
    };
    static constexpr int PictureRole = Qt::UserRole + 1;
    // A target row: whether its alerts are muted until it recovers.
    static constexpr int MutedRole = Qt::UserRole + 2;
    // The tree's one column, as a screen reader names it.
    static constexpr char title[] = "Targets";

    explicit TargetTreeModel(QObject* parent = nullptr);

    // Shows `targets` in list order; nullptr clears.
    void setTargets(const Targets* targets);
    void clear() { setTargets(nullptr); }
    // Where the rows find since when a target has its state and whether it is muted; none: no
    // tooltip, no mark.
    void setHistory(const TargetHistory* history) { history_ = history; }
    // A mute changed: the target rows are drawn again.
    void refreshTargets();

    // What the tree shows while the pointer rests on a row: its whole text where the view cuts it
    // off, then its tooltip (since when, muted); empty when there is nothing to show.
    QString shownToolTip(const QModelIndex& index, bool cutOff) const;

    // The target of a top-level row; nullptr for a location line or an invalid index.
    const TTarget* targetAt(const QModelIndex& index) const;

    static int pictureForStatus(int status);
    static int pictureForLine(std::string_view line);
    static QIcon picture(int number);
    // The same picture faded: the target's alerts are muted.
    static QIcon mutedPicture(int number);
    // The state a target's row is read out with: "Checkout service, down".
    static QString spokenState(int status);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString toolTip(const TTarget& t) const;

    const Targets* targets_ = nullptr;
    const TargetHistory* history_ = nullptr;
    // Each target's row, by its place in the answer (Targets::answerIndex); -1 when filtered out.
    std::vector<int> rowOf_;
};

} // namespace quenwick
