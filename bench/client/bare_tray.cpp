// Qt alone: a tray icon and an empty tree in a window of the status window's size. The figures of
// Tolvane are read beside this program's, measured in the same run.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTreeView>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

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
