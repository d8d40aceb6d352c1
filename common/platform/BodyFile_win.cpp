/*
 * Makes a temporary file beside a target, lends its open handle to a child process and finally
 * renames the file over the target. handle_ is -1 while nothing is open, and path_ is non-empty as
 * long as there is a temporary to delete. handTo() must come before the process starts, and
 * replaceTarget() once the content is written. What replaceTarget() has not moved, the destructor
 * deletes; removeBodyFileLeftovers() clears what an earlier run left behind.
 */
#include "common/BodyFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <string>
#include <windows.h>

namespace quenwick::platform {

namespace {

QString systemError() {
    return QStringLiteral("system error %1").arg(GetLastError());
}

HANDLE asHandle(qintptr handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

BodyFile::BodyFile(const QString& target) : target_(target) {
    // A new name each try; CREATE_NEW never opens what is there. Not inheritable until handTo().
    for (int attempt = 0; attempt < 16 && handle_ == -1; ++attempt) {
        // A target "a.json" and the number 0x1f give "a.json.0000001f". The zero padding keeps the
        // suffix at eight digits, the length removeBodyFileLeftovers() looks for.
        const QString candidate = target + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(),
                                                                     8, 16, QLatin1Char('0'));
        const std::wstring name = QDir::toNativeSeparators(candidate).toStdWString();
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<qintptr>(file);
            path_ = candidate;
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            // Only a taken name is worth another try; other errors, such as a missing folder, do
            // not depend on the number drawn.
            break;
        }
    }
    if (handle_ == -1)
        error_ = systemError();
}

BodyFile::~BodyFile() {
    // After a successful replaceTarget() both tests fail and nothing is touched; after a failed
    // rename only the name is left to delete.
    if (handle_ != -1)
        CloseHandle(asHandle(handle_));
    if (!path_.isEmpty())
        DeleteFileW(QDir::toNativeSeparators(path_).toStdWString().c_str());
}

bool BodyFile::isOpen() const {
    return handle_ != -1;
}

// The modifier runs when the process is started, so the handle must still be open then.
void BodyFile::handTo(QProcess& process) const {
    const HANDLE file = asHandle(handle_);
    process.setCreateProcessArgumentsModifier([file](QProcess::CreateProcessArguments* arguments) {
        // Only this handle is inherited, beside the standard ones QProcess hands down.
        SetHandleInformation(file, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        arguments->inheritHandles = TRUE;
    });
}

// An inherited handle has the same value in the child, so this decimal text can name it there.
QByteArray BodyFile::handle() const {
    return QByteArray::number(static_cast<quint64>(handle_));
}

qint64 BodyFile::size() const {
    LARGE_INTEGER size{};
    if (handle_ == -1 || !GetFileSizeEx(asHandle(handle_), &size))
        return -1;
    return size.QuadPart;
}

bool BodyFile::replaceTarget() {
    if (handle_ == -1)
        return false;
    const HANDLE file = asHandle(handle_);
    // Given up at once: neither the destructor nor a second call can close the handle again.
    handle_ = -1;
    const std::wstring from = QDir::toNativeSeparators(path_).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target_).toStdWString();
    // Only a file that takes an earlier copy's place is flushed first (see the POSIX side).
    if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
        FlushFileBuffers(file);
    CloseHandle(file);
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_ = systemError();
        return false;
    }
    path_.clear();
    return true;
}

void removeBodyFileLeftovers(const QString& target) {
    // Named as the constructor names them: the target, a dot and eight hexadecimal digits.
    const QFileInfo file(target);
    const QString prefix = file.fileName() + u'.';
    const QDir folder = file.absoluteDir();
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString n = entry.fileName();
        // For "a.json" the prefix has 7 characters, so only names of 15 match; the six-character
        // temporaries of QSaveFile do not.
        const bool bodyName = n.size() == prefix.size() + 8 && n.startsWith(prefix, Qt::CaseInsensitive) &&
                              std::all_of(n.begin() + prefix.size(), n.end(),
                                          [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
        if (bodyName && !entry.isSymLink())
            QFile::remove(entry.filePath());
    }
}

} // namespace quenwick::platform
