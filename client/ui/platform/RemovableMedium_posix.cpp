/*
 * Decides whether a folder may lie on a removable medium, by two tests in turn. The folder is
 * first resolved to its canonical path; its device number then leads into the system tree, where
 * the disk's own removable mark is read. If that does not say yes, the mount table is searched for
 * the innermost mount point around the path, and its place in the tree decides. A failed lookup
 * counts as not removable.
 */
#include "client/ui/platform/RemovableMedium_posix.h"

#include "client/ui/RemovableMedium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quenwick::platform {

namespace posix {

namespace {

// mountinfo writes a blank, tab, newline and backslash of a path as a backslash and three octal
// digits.
QString unescapeMountField(QByteArrayView field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // Three octal digits make one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

// Whole path components must match: /media/a holds /media/a/x but not /media/ab. Equality is
// tested first, so at() stays within the path.
bool holds(const QString& mountPoint, const QString& path) {
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == u'/');
}

} // namespace

QString mountPointOf(const QString& path, const QByteArray& mountinfo) {
    QString best;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // id parent major:minor root mount-point options ...
        int field = 0;
        qsizetype start = 0;
        QByteArrayView mountField;
        const QByteArrayView lineView = line;
        // Running to i == size() lets the end of the line close a field as a blank does. A line
        // with fewer than five fields leaves mountField empty and is skipped.
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] != ' ')
                continue;
            if (field == 4) {
                mountField = lineView.sliced(start, i - start);
                break;
            }
            ++field;
            start = i + 1;
        }
        if (mountField.isEmpty())
            continue;
        const QString mountPoint = unescapeMountField(mountField);
        // Both / and /media/u/stick hold a path on the stick; the longer one is the inner mount.
        if (holds(mountPoint, path) && mountPoint.size() >= best.size())
            best = mountPoint;
    }
    return best;
}

bool isRemovableMountPoint(const QString& mountPoint) {
    for (const QLatin1String root : {QLatin1String("/media"), QLatin1String("/run/media")})
        if (mountPoint.startsWith(root + u'/'))
            return true;
    return false;
}

bool isRemovableDevice(unsigned major, unsigned minor, const QString& sysRoot) {
    // /sys/dev/block/M:m leads to the device's folder; a partition's folder lies in its disk's.
    const QString link = sysRoot + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor);
    // Empty when the device has no entry there, as for file systems without a block device of
    // their own.
    QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty())
        return false;
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        device = QFileInfo(device).path();
    // The file holds a digit and a newline, hence the trimming.
    QFile removable(device + QStringLiteral("/removable"));
    if (!removable.open(QIODevice::ReadOnly))
        return false;
    return removable.read(16).trimmed() == "1";
}

} // namespace posix

bool mayBeOnRemovableMedium(const QString& folder) {
    const QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 &&
        posix::isRemovableDevice(major(st.st_dev), minor(st.st_dev), QStringLiteral("/sys")))
        return true;
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountinfo.open(QIODevice::ReadOnly))
        return false;
    return posix::isRemovableMountPoint(posix::mountPointOf(path, mountinfo.readAll()));
}

} // namespace quenwick::platform
