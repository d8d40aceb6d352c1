#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>
#include <memory>

namespace quenwick {

// An INI file read and written with the semantics of the Windows profile functions: section and
// key names match without regard to (ASCII) case; a missing file, section or key gives the
// caller's default; values are trimmed, one pair of enclosing quotes removed, at most 2047 bytes
// read. A write replaces a key's value in place, appends a missing key to its section and a
// missing section to the file, and creates a missing file. Lines nobody wrote stay byte for byte.
//
// The file is read only when it is a regular file of at most maxFileBytes, opened without
// following a link: anything else reads as a missing file, its refusal is told by the batch, and
// it is never written (a write throws). Without a batch every call goes to the disk and nothing
// is cached. While an IniFile::Batch is
// open on it, reads and writes go to the batch's copy of the text instead, and the batch's
// commit() replaces the file once. Every write to the file is atomic (old or new text, never a
// mix), leaves the file owner-only (it holds the account's key) and keeps its owner and group.
class IniFile {
public:
    class Batch;

    explicit IniFile(QString path);
    // A copy names the same file but does not share an open batch.
    IniFile(const IniFile& other) : path_(other.path_) {}
    IniFile& operator=(const IniFile&) = delete;

    const QString& path() const { return path_; }

    QByteArray readString(QByteArrayView section, QByteArrayView key, QByteArrayView def) const;
    QString readText(QByteArrayView section, QByteArrayView key, const QString& def = {}) const;
    qint32 readInteger(QByteArrayView section, QByteArrayView key, qint32 def) const;
    bool readBool(QByteArrayView section, QByteArrayView key, bool def) const;
    // Throws quenwick::Error "'%s' is not a valid time" when the stored text is no time.
    QTime readTime(QByteArrayView section, QByteArrayView key, const QString& def) const;

    // The names of a section's keys in file order (a repeated name once); none for a missing
    // section.
    QList<QByteArray> readKeys(QByteArrayView section) const;
    // Removes every key line of the section, keeping its header and its other lines; a section
    // without keys changes nothing. Throws as a write does.
    void clearSection(QByteArrayView section);

    // Throws quenwick::Error "Unable to write to %s" with the file's path: at once when the file
    // is read-only or cannot be read, or (without a batch) when writing it fails.
    void writeString(QByteArrayView section, QByteArrayView key, QByteArrayView value);
    void writeText(QByteArrayView section, QByteArrayView key, const QString& value);
    void writeInteger(QByteArrayView section, QByteArrayView key, qint32 value);
    void writeBool(QByteArrayView section, QByteArrayView key, bool value);
    void writeTime(QByteArrayView section, QByteArrayView key, const QTime& value);

    static constexpr qsizetype maxValueLength = 2047;
    static constexpr qint64 maxFileBytes = qint64(1) << 20;

    // Why the file's text was not taken.
    enum class Refusal { None, NotRegular, TooLarge };

private:
    QString path_;
    Batch* batch_ = nullptr;
};

// A group of reads and writes that reads the file once and writes it once:
//
//     IniFile ini(path);
//     IniFile::Batch batch(ini);       // reads the file
//     ini.writeInteger("Main", "Show", 2);  // edits the text in memory; reads see it
//     ...
//     batch.commit();                  // one atomic replacement of the whole file
//
// A batch that is never committed writes nothing, so a batch also serves to read many keys from
// one reading of the file. A batch opened on an IniFile that has one open already joins it: only
// the outer one writes. The batch must not outlive its IniFile.
class IniFile::Batch {
public:
    explicit Batch(IniFile& ini);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Writes the text once when anything was written since the last commit; nothing otherwise.
    // Throws quenwick::Error "Unable to write to %s"; the file is then as it was.
    void commit();

    // Whether the file was refused when the batch read it.
    IniFile::Refusal refusal() const;

private:
    friend class IniFile;
    class Text;

    IniFile& ini_;
    Batch* outer_;
    std::unique_ptr<Text> own_; // only the outermost batch holds the text
    Text* text_;
};

// Writes bytes to path in one atomic replacement; the file is left owner-only.
// Throws quenwick::Error "Unable to write to %s".
void writeFileAtomically(const QString& path, QByteArrayView content);

// Removes the temporary files that saves of path killed on their way left beside it.
void removeStaleTemporaries(const QString& path);

} // namespace quenwick
