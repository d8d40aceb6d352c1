#pragma once

#include <QByteArray>
#include <QString>

// The pieces of the removable-medium test, each with its input given, so they can be tried on
// made-up system tables.
namespace quenwick::platform::posix {

// The mount point that holds the (canonical) path according to the text of
// /proc/self/mountinfo; the innermost, and of several on one place the last mounted. Empty when
// no line matches.
QString mountPointOf(const QString& path, const QByteArray& mountinfo);

// Where desktops mount removable media for the user.
bool isRemovableMountPoint(const QString& mountPoint);

// Whether the block device major:minor, or the disk it is a partition of, is marked removable in
// the system tree at sysRoot (normally "/sys").
bool isRemovableDevice(unsigned major, unsigned minor, const QString& sysRoot);

} // namespace quenwick::platform::posix
