#pragma once

#include <QString>

namespace quenwick {

// The main window's title. Where the desktop has a tray the icon carries the state and the title is
// the caption; where it has none the title carries the tray's hint instead: "1 target down -
// Zarnell Quenwick", on one line and cut as the tray cuts its hint. No hint (loading, or no
// icon): the caption.
QString mainWindowTitle(bool trayHost, const QString& hint);

} // namespace quenwick
