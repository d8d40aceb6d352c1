#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <windows.h>

namespace quenwick::platform {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

constexpr DWORD notRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

// The replacement by rename (MoveFileEx) is what QSaveFile does here; the file's access list
// stays with the folder's, which already keeps other users out of a profile's folders.
bool replaceFileContent(const QString& path, QByteArrayView content, Durability) {
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    // A link or a junction is never followed nor replaced.
    if (existed && (attributes & notRegular) != 0)
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(false); // never in place: whole or not at all
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(content.data(), content.size()) == content.size() && file.commit();
}

SmallFile readSmallFile(const QString& path, qint64 maxBytes) {
    SmallFile r;
    const std::wstring name = nativePath(path);
    // The link itself is opened, not what it names; the attributes then tell it apart.
    Handle file(::CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            r.status = SmallFile::Missing;
            return r;
        }
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        r.status = attributes == INVALID_FILE_ATTRIBUTES ? SmallFile::Missing
                   : (attributes & notRegular) != 0      ? SmallFile::NotRegular
                                                         : SmallFile::Unreadable;
        return r;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        r.status = SmallFile::Unreadable;
        return r;
    }
    if ((info.dwFileAttributes & notRegular) != 0 || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        r.status = SmallFile::NotRegular;
        return r;
    }
    const qint64 size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) {
        r.status = SmallFile::TooLarge;
        return r;
    }
    QByteArray data(static_cast<qsizetype>(std::min(size, maxBytes)) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > maxBytes) {
                r.status = SmallFile::TooLarge;
                return r;
            }
            data.resize(static_cast<qsizetype>(std::min<qint64>(qint64(got) * 2, maxBytes + 1)));
        }
        DWORD n = 0;
        if (!::ReadFile(file.get(), data.data() + got, DWORD(data.size() - got), &n, nullptr)) {
            r.status = SmallFile::Unreadable;
            return r;
        }
        if (n == 0)
            break;
        got += qsizetype(n);
    }
    if (got > maxBytes) {
        r.status = SmallFile::TooLarge;
        return r;
    }
    data.truncate(got);
    r.status = SmallFile::Read;
    r.data = std::move(data);
    r.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    return r;
}

void removeStaleTemporaries(const QString& path) {
    // QSaveFile names its temporary as the file, a dot and six characters; a profile's folder
    // holds only this user's files, so the name and the kind decide.
    const QFileInfo file(path);
    const QString prefix = file.fileName() + u'.';
    const QDir folder = file.absoluteDir();
    // Every name, matched here without a name filter (which compiles a regular expression).
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString n = entry.fileName();
        const bool temporaryName =
            n.size() == prefix.size() + 6 && n.startsWith(prefix, Qt::CaseInsensitive) &&
            std::all_of(n.begin() + prefix.size(), n.end(), [](QChar c) {
                return c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            });
        if (temporaryName && !entry.isSymLink() && !entry.isJunction())
            QFile::remove(entry.filePath());
    }
}

} // namespace quenwick::platform
