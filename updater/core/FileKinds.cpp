/*
 * Answers what a path names and removes, renames or compares paths on that basis. kindOf looks at
 * the path itself and not through a link, and removeAnyway relies on that to choose between
 * deleting one name and deleting a whole tree.
 */
#include "updater/core/FileKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace quenwick::update {

namespace {

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

FileKind kindOf(const QString& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(fsPath(path), ec);
    // A missing path can arrive as an error too, so the type decides; a failure such as denied
    // access gives Other, not Missing.
    if (ec)
        return status.type() == std::filesystem::file_type::not_found ? FileKind::Missing : FileKind::Other;
    switch (status.type()) {
    case std::filesystem::file_type::not_found:
        return FileKind::Missing;
    case std::filesystem::file_type::regular:
        return FileKind::File;
    case std::filesystem::file_type::directory:
        return FileKind::Folder;
    case std::filesystem::file_type::symlink:
        return FileKind::Link;
    default:
        return FileKind::Other;
    }
}

bool removeAnyway(const QString& path) {
    switch (kindOf(path)) {
    case FileKind::Missing:
        return true;
    case FileKind::Folder: {
        // Links inside are removed, never followed.
        std::error_code ec;
        std::filesystem::remove_all(fsPath(path), ec);
        return !ec;
    }
    default:
        return QFile::remove(path);
    }
}

QString renamePath(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

bool isWithin(const QString& path, const QString& folder) {
    if (path == folder)
        return true;
    // The slash keeps siblings out: "/a/bc" starts with "/a/b" but not with "/a/b/".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix);
}

} // namespace quenwick::update
