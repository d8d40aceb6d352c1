#include "AtomicFile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace quenwick::platform {

// The replacement by rename (MoveFileEx) is what QSaveFile does here; the file's access list
// stays with the folder's, which already keeps other users out of a profile's folders.
bool replaceFileContent(const QString& path, QByteArrayView content) {
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(content.data(), content.size()) == content.size() && file.commit();
}

} // namespace quenwick::platform
