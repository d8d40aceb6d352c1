#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QTime>

namespace quenwick {

// An INI file read and written with the semantics of the Windows profile functions: section and
// key names match without regard to case; a missing file, section or key gives the caller's
// default; values are trimmed, one pair of enclosing quotes removed, at most 2047 bytes read.
// A write replaces a key's value in place, appends a missing key to its section and a missing
// section to the file, and creates a missing file (owner-only). Every call goes to the disk:
// nothing is cached. Writes replace the file atomically, so a crash never leaves a torn file.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return path_; }

    QByteArray readString(QByteArrayView section, QByteArrayView key, QByteArrayView def) const;
    QString readText(QByteArrayView section, QByteArrayView key, const QString& def = {}) const;
    qint32 readInteger(QByteArrayView section, QByteArrayView key, qint32 def) const;
    bool readBool(QByteArrayView section, QByteArrayView key, bool def) const;
    // Throws quenwick::Error "'%s' is not a valid time" when the stored text is no time.
    QTime readTime(QByteArrayView section, QByteArrayView key, const QString& def) const;

    // Throws quenwick::Error "Unable to write to %s" with the file's path.
    void writeString(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void writeText(QByteArrayView section, QByteArrayView key, const QString& value);
    void writeInteger(QByteArrayView section, QByteArrayView key, qint32 value);
    void writeBool(QByteArrayView section, QByteArrayView key, bool value);
    void writeTime(QByteArrayView section, QByteArrayView key, const QTime& value);

    static constexpr qsizetype maxValueLength = 2047;

private:
    QString path_;
};

// Writes bytes to path through a temporary file and a rename; a new file is owner-only.
// Throws quenwick::Error "Unable to write to %s".
void writeFileAtomically(const QString& path, QByteArrayView content);

} // namespace quenwick
