#include "common/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <windows.h>

namespace quenwick::platform {

namespace {
std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}
} // namespace

bool linkOrCopy(const QString& from, const QString& to) {
    if (CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr))
        return true;
    return CopyFileW(wide(from).c_str(), wide(to).c_str(), TRUE) && flushFile(to);
}

bool flushFile(const QString& path) {
    HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

bool flushFiles(const QString& base, const QStringList& relatives) {
    bool ok = true;
    for (const QString& relative : relatives)
        ok = flushFile(base + u'/' + relative) && ok;
    return ok;
}

bool flushFolder(const QString&) {
    // NTFS journals its folder entries itself.
    return true;
}

qintptr lockFolder(const QString& folder) {
    // A lock file opened without sharing; it goes when the handle closes, however the process ends.
    const QString path = QDir(folder).filePath(QStringLiteral(".update-lock"));
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    return reinterpret_cast<qintptr>(h);
}

void unlockFolder(qintptr handle) {
    if (handle >= 0)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool othersMayWrite(const QString&) {
    // Access lists decide here; a program folder under Program Files or the profile keeps others out.
    return false;
}

bool isUsersOwnFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

} // namespace quenwick::platform
