// Qt alone, the baselines that Tolvane's start-up figures are read beside, measured in the same run:
//
//   bare_tray           a tray icon and an empty tree in a window of the status window's size: no
//                       text and no picture drawn, so no font and no picture format is ever loaded
//   bare_tray --window  the same tray and window showing what Tolvane's status window shows before
//                       its first poll: the tray icon and the tool bar's pictures drawn from the
//                       program's own SVG files, the two menu buttons with their words and menus,
//                       the empty tree and the status bar
#include <QApplication>
#include <QColor>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>

namespace {

QToolButton* toolButton(QWidget* parent, const QString& text, const QString& picture) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    if (picture.isEmpty()) {
        b->setText(text);
        b->setFixedSize(56, 22);
    } else {
        b->setIcon(QIcon(picture));
        b->setToolTip(text);
        b->setFixedSize(28, 22);
    }
    return b;
}

QToolButton* menuButton(QWidget* parent, const QString& text, const QStringList& items) {
    QToolButton* b = toolButton(parent, text, {});
    auto* menu = new QMenu(b);
    for (const QString& item : items)
        menu->addAction(item)->setCheckable(true);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setFixedWidth(std::max(b->width(), b->sizeHint().width()));
    return b;
}

} // namespace

// The first baseline, as it has always been: the tree itself is the window.
int plain() {
    QPixmap picture(16, 16);
    picture.fill(QColor(0, 160, 0));
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip(QStringLiteral("bare_tray"));
    tray.show();

    QStandardItemModel model;
    QTreeView tree;
    tree.setModel(&model);
    tree.setHeaderHidden(true);
    tree.setWindowTitle(QStringLiteral("bare_tray"));
    tree.resize(250, 577);
    tree.show();
    return QApplication::exec();
}

// The status window's parts, as TMainForm lays them out.
int window() {
    Q_INIT_RESOURCE(icons);
    QSystemTrayIcon tray{QIcon(QStringLiteral(":/icons/tray-loading.svg"))};
    tray.setToolTip(QStringLiteral("bare_tray"));
    tray.show();

    QWidget main;
    main.setWindowTitle(QStringLiteral("bare_tray"));
    auto* layout = new QVBoxLayout(&main);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(&main);
    bar->setFixedHeight(23);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(1, 0, 0, 1);
    buttons->setSpacing(0);
    buttons->addWidget(
        menuButton(bar, QStringLiteral("Order by"), {QStringLiteral("Label"), QStringLiteral("Status")}));
    buttons->addWidget(menuButton(bar, QStringLiteral("Display"),
                                  {QStringLiteral("All"), QStringLiteral("Active"), QStringLiteral("Down"),
                                   QStringLiteral("OK"), QStringLiteral("Suspended"),
                                   QStringLiteral("Warnings"), QStringLiteral("Down+Warnings")}));
    buttons->addStretch();
    buttons->addWidget(toolButton(bar, QStringLiteral("Refresh"), QStringLiteral(":/icons/refresh.svg")));
    buttons->addWidget(toolButton(bar, QStringLiteral("Help"), QStringLiteral(":/icons/help.svg")));
    buttons->addWidget(toolButton(bar, QStringLiteral("Options"), QStringLiteral(":/icons/options.svg")));
    layout->addWidget(bar);

    QStandardItemModel model;
    auto* tree = new QTreeView(&main);
    tree->setModel(&model);
    tree->setHeaderHidden(true);
    tree->setFrameShape(QFrame::NoFrame);
    layout->addWidget(tree, 1);
    auto* status = new QStatusBar(&main);
    status->setFixedHeight(15);
    layout->addWidget(status);
    main.resize(250, 577);
    main.show();
    return QApplication::exec();
}

int main(int argc, char* argv[]) {
    const bool same = argc > 1 && std::strcmp(argv[1], "--window") == 0;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return same ? window() : plain();
}
