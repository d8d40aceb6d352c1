/*
 * Installs an update archive in two phases. extract() unpacks into a staging folder inside the
 * program folder, checks names, shapes and sizes on the way, and fills staged_ and deleteList_; a
 * failure there ends in discard(). commit() then plans the changes, writes a journal, keeps the
 * old files in a backup folder, moves the new ones in, deletes the listed ones and removes the
 * journal last. The journal on the disk is what lets rollBackInterruptedUpdate undo a commit that
 * was cut off, so the order of the steps and of the flushes matters.
 */
#include "updater/core/StagedInstall.h"

#include "common/FileSystem.h"
#include "updater/core/DeleteList.h"
#include "updater/core/FileKinds.h"
#include "updater/core/UpdateErrors.h"
#include "updater/core/UpdateNames.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace quenwick::update {

namespace {

Q_LOGGING_CATEGORY(installLog, "quenwick.update.install", QtWarningMsg)

constexpr qsizetype readPiece = 1 << 20;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// libarchive reads through the caller's open file, so the file checked is the file unpacked.
struct FileSource {
    // Borrowed: the caller must keep it open until unpacking ends.
    QFile* file;
    // Kept beside the file because libarchive works on the returned block in place until it asks
    // for the next one.
    std::vector<char> buffer = std::vector<char>(readPiece);
};

la_ssize_t readSource(archive* a, void* data, const void** block) {
    auto* source = static_cast<FileSource*>(data);
    const qint64 got = source->file->read(source->buffer.data(), readPiece);
    if (got < 0) {
        archive_set_error(a, EIO, "%s", source->file->errorString().toUtf8().constData());
        return ARCHIVE_FATAL;
    }
    *block = source->buffer.data();
    // A count of 0 tells libarchive that the file has ended.
    return static_cast<la_ssize_t>(got);
}

// Returns the new absolute position, not the offset asked for: in a file of 1000 bytes, SEEK_END
// with -100 gives 900. The reader depends on seeking because a 7z archive keeps its directory at
// the end.
la_int64_t seekSource(archive*, void* data, la_int64_t offset, int whence) {
    QFile* file = static_cast<FileSource*>(data)->file;
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target += file->pos();
    else if (whence == SEEK_END)
        target += file->size();
    if (target < 0 || !file->seek(target))
        return ARCHIVE_FATAL;
    return target;
}

// Returns how far it really moved, held to the file's end: at 900 of 1000 bytes, a request for 500
// moves 100. With 0 nothing was skipped, and libarchive reads its way forward instead.
la_int64_t skipSource(archive*, void* data, la_int64_t request) {
    QFile* file = static_cast<FileSource*>(data)->file;
    const qint64 to = std::min(file->pos() + request, file->size());
    const qint64 from = file->pos();
    if (request <= 0 || !file->seek(to))
        return 0;
    return to - from;
}

// Translates a Unix mode bit by bit, and a bit without a line here is lost, set-user-ID included:
// 0775 becomes 0755.
QFileDevice::Permissions permissionsOf(unsigned mode) {
    // Group and other never get write permission on installed program files.
    QFileDevice::Permissions p;
    if (mode & 0400)
        p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040)
        p |= QFileDevice::ReadGroup;
    if (mode & 0010)
        p |= QFileDevice::ExeGroup;
    if (mode & 0004)
        p |= QFileDevice::ReadOther;
    if (mode & 0001)
        p |= QFileDevice::ExeOther;
    return p;
}

// Tries the UTF-8 form first, then the wide one. An empty result means that no usable name came
// out, which checkedEntry refuses.
QString entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const wchar_t* wide = archive_entry_pathname_w(entry))
        return QString::fromWCharArray(wide);
    return QString();
}

// A stored name as steps below the program folder: '\' counts as a separator too, empty and "."
// steps fall away; absolute names, drive names and ".." steps are refused.
QString relativeName(const QString& raw) {
    QString name = raw;
    name.replace(u'\\', u'/');
    const auto refuse = [&](const char* why) {
        return UpdateDamaged(
            QStringLiteral("The archive entry \"%1\" is refused: %2.").arg(raw, QLatin1String(why)));
    };
    // This runs after '\' has become '/', so "\x" counts as absolute as well. A letter and a colon
    // are enough for a drive name, which refuses "C:x" along with "C:/x".
    if (name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':' && name[0].isLetter()))
        throw refuse("its name is absolute");
    // For example, "./a\b//c" becomes "a/b/c", while "a/../b" is refused even though it would end
    // inside the folder.
    QStringList steps;
    for (const QString& step : name.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u".")
            continue;
        if (step == u"..")
            throw refuse("its name climbs out of the folder");
        steps.push_back(step);
    }
    // Moved into place, such an entry would land among the install's own working files. Only the
    // first step is compared, so a deeper folder may carry the same name.
    if (!steps.isEmpty() && (steps.front() == QLatin1String(stagingFolderName) ||
                             steps.front() == QLatin1String(backupFolderName)))
        throw refuse("its name is reserved for the install");
    return steps.join(u'/');
}

// "a/b/c" gives "a/b"; a name without a slash gives an empty string, which stands for the base
// folder itself.
QString parentOf(const QString& relative) {
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : relative.left(slash);
}

// Folder-or-file bookkeeping over the archive's own names and over the program folder as it is.
class ShapeCheck {
public:
    explicit ShapeCheck(QString folder) : folder_(std::move(folder)) {}

    // Claims each parent as a folder before the name itself: "a/b/c.txt" claims "a" and "a/b",
    // then the file. An archive holding both a file "a" and a file "a/b" is therefore refused
    // whichever comes first. With `installed` false, the name is compared with the archive's other
    // names but not with the program folder.
    void add(const QString& relative, bool isDir, bool installed) {
        const QStringList steps = relative.split(u'/');
        QString prefix;
        for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
            prefix = prefix.isEmpty() ? steps[i] : prefix + u'/' + steps[i];
            claim(prefix, true, installed);
        }
        claim(relative, isDir, installed);
    }

private:
    void claim(const QString& relative, bool isDir, bool installed) {
        const auto known = shapes_.constFind(relative);
        if (known != shapes_.constEnd()) {
            if (*known != isDir)
                throw UpdateDamaged(
                    QStringLiteral("The archive holds \"%1\" both as a folder and as a file.").arg(relative));
            // Repeats are normal, since files in one folder claim the same parents; the disk is
            // asked only the first time.
            return;
        }
        shapes_.insert(relative, isDir);
        if (!installed)
            return;
        const FileKind present = kindOf(folder_ + u'/' + relative);
        // A link does not pass for a folder, because files meant to go below it would end up
        // wherever it points.
        if (isDir && present != FileKind::Missing && present != FileKind::Folder)
            throw UpdateDamaged(
                QStringLiteral("The update needs a folder \"%1\" where the program has a file or a link.")
                    .arg(relative));
        // Only a folder is refused in a file's place; a file or a link found there goes on
        // plan()'s list of replaced files.
        if (!isDir && present == FileKind::Folder)
            throw UpdateDamaged(
                QStringLiteral("The update would replace the folder \"%1\" with a file.").arg(relative));
    }

    QString folder_;
    // Maps a relative name to true for a folder and false for a file.
    QHash<QString, bool> shapes_;
};

// The reader's own reason, when it gives one.
UpdateDamaged damagedArchive(archive* a, const QString& what) {
    const char* why = archive_error_string(a);
    return UpdateDamaged(QStringLiteral("%1: %2").arg(
        what, why && *why ? QString::fromUtf8(why) : QStringLiteral("it ends early or cannot be read")));
}

struct CheckedEntry {
    QString raw;      // the name as stored
    QString relative; // empty for the folder itself
    bool isDir = false;
};

// Refuses an entry the install never writes: no readable name, a name outside the folder, a link,
// encrypted data, anything but a file or a folder, a file without a name.
CheckedEntry checkedEntry(archive_entry* entry) {
    const QString raw = entryName(entry);
    const auto refuse = [&](const QString& why) {
        return UpdateDamaged(QStringLiteral("The archive entry \"%1\" is refused: %2.").arg(raw, why));
    };
    if (raw.isEmpty())
        throw refuse(QStringLiteral("its name cannot be read"));
    const QString relative = relativeName(raw);
    if (archive_entry_symlink(entry) || archive_entry_symlink_w(entry))
        throw refuse(QStringLiteral("it is a symbolic link"));
    // A hard link can report itself as a regular file, so the type test below would not catch it.
    if (archive_entry_hardlink(entry) || archive_entry_hardlink_w(entry))
        throw refuse(QStringLiteral("it is a hard link"));
    if (archive_entry_is_encrypted(entry))
        throw refuse(QStringLiteral("it is encrypted"));
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        throw refuse(QStringLiteral("it is neither a file nor a folder"));
    const bool isDir = type == AE_IFDIR;
    // Only a folder may come without a name: "./" is the program folder itself, and unpackEntry
    // passes over it.
    if (relative.isEmpty() && !isDir)
        throw refuse(QStringLiteral("it has no name"));
    return {raw, relative, isDir};
}

} // namespace

// The state of one unpacking, made fresh for each archive and handed from entry to entry. Because
// total runs on across entries, the byte limit holds for the archive as a whole and not for each
// file.
struct StagedInstall::Unpacking {
    archive* reader;
    ShapeCheck shapes;
    QSet<QString> stagedNames;
    qint64 total = 0; // bytes written so far
};

StagedInstall::StagedInstall(QString programFolder, ExtractLimits limits) : limits_(limits) {
    const QFileInfo info(programFolder);
    const QString canonical = info.canonicalFilePath();
    // A folder that does not exist has no canonical path; the cleaned absolute one then lets
    // prepareStaging name it in its error. Otherwise the canonical form is needed, because
    // deleteTargets returns canonical paths and plan() cuts folder_ off their front by length.
    folder_ = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

StagedInstall::~StagedInstall() {
    // A commit cut off by an exception is undone; a backup that cannot be put back stays for the
    // next start.
    rollBackInterruptedUpdate(folder_);
}

QString StagedInstall::stagingFolder() const {
    return folder_ + u'/' + QLatin1String(stagingFolderName);
}

QString StagedInstall::backupFolder() const {
    return folder_ + u'/' + QLatin1String(backupFolderName);
}

// Returns the object to its state before extract(), on the disk and in memory. The removal's
// result is not looked at here; a staging folder that stays behind makes the mkdir in
// prepareStaging fail.
void StagedInstall::discard() {
    removeAnyway(stagingFolder());
    staged_.clear();
    extracted_ = false;
    hasDeleteList_ = false;
    deleteList_.clear();
}

void StagedInstall::extract(QFile& archiveFile) {
    // This comes first because the shape checks compare the archive with the program folder, which
    // must hold the old release again before they look at it.
    if (rollBackInterruptedUpdate(folder_) == Recovery::Failed)
        throw UpdateDamaged(QStringLiteral("An earlier update could not be rolled back."));
    discard();
    try {
        prepareStaging(archiveFile);
        unpackArchive(archiveFile);
        checkRequiredFiles();
        readDeleteList();
        // Set last, so that commit() refuses an archive that failed at one of the steps above.
        extracted_ = true;
    } catch (const UpdateDamaged&) {
        discard();
        throw;
    } catch (const std::exception& e) {
        // Other exceptions, such as a failed allocation, are turned into UpdateDamaged so that the
        // caller has one type to handle.
        discard();
        throw UpdateDamaged(
            QStringLiteral("The update could not be unpacked: %1").arg(QString::fromUtf8(e.what())));
    }
}

void StagedInstall::prepareStaging(QFile& archiveFile) const {
    if (kindOf(folder_) != FileKind::Folder)
        throw UpdateDamaged(QStringLiteral("The program folder %1 does not exist.").arg(folder_));
    // An earlier reader, such as verifySignature, may have left the file at another position.
    if (!archiveFile.isOpen() || !archiveFile.seek(0))
        throw UpdateDamaged(QStringLiteral("The update archive is not open for reading."));
    const QString staging = stagingFolder();
    // mkdir fails when the folder already exists, where mkpath would accept it. Unpacking
    // therefore starts in an empty folder of its own.
    if (!QDir().mkdir(staging))
        throw UpdateDamaged(QStringLiteral("The staging folder %1 could not be made.").arg(staging));
}

void StagedInstall::unpackArchive(QFile& archiveFile) {
    ArchivePtr reader(archive_read_new());
    if (!reader)
        throw UpdateDamaged(QStringLiteral("The archive reader could not start."));
    archive* a = reader.get();
    // Only the 7z format is enabled, so another kind of archive fails when it is opened.
    archive_read_support_format_7zip(a);
    FileSource source{&archiveFile};
    archive_read_set_read_callback(a, readSource);
    archive_read_set_seek_callback(a, seekSource);
    archive_read_set_skip_callback(a, skipSource);
    archive_read_set_callback_data(a, &source);
    if (archive_read_open1(a) != ARCHIVE_OK)
        throw damagedArchive(a, QStringLiteral("The update archive cannot be opened"));

    Unpacking run{a, ShapeCheck(folder_), {}, 0};
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        // libarchive's warnings count as damage here too, not only its hard errors.
        if (r != ARCHIVE_OK)
            throw damagedArchive(a, QStringLiteral("The update archive is damaged"));
        // Counted before the entry is looked at, so an entry that is then passed over counts as
        // well. With a limit of 3, the fourth header throws.
        if (++entries > limits_.maxEntries)
            throw UpdateDamaged(
                QStringLiteral("The update archive has more than %1 entries.").arg(limits_.maxEntries));
        unpackEntry(run, entry);
    }
}

void StagedInstall::unpackEntry(Unpacking& run, archive_entry* entry) {
    const CheckedEntry checked = checkedEntry(entry);
    const QString& relative = checked.relative;
    const bool isDir = checked.isDir;
    if (relative.isEmpty())
        return; // "./" names the folder itself
    // The delete list is an instruction and not a program file: it is unpacked into staging to be
    // read, but stays off staged_, so commit() does not move it into the program folder.
    const bool isDeleteList = !isDir && relative == QLatin1String(deleteListName);
    run.shapes.add(relative, isDir, !isDeleteList);
    // Compared with what is left of the limit, which avoids an overflowing sum: with a limit of
    // 100 and 70 written, a declared 40 exceeds 30 and stops before anything is written.
    // writeEntryFile counts the real bytes again, because the declared size can be absent or
    // wrong.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits_.maxTotalBytes - run.total)
        throw UpdateDamaged(
            QStringLiteral("The update archive unpacks to more than %1 bytes.").arg(limits_.maxTotalBytes));

    const QString staging = stagingFolder();
    const QString target = staging + u'/' + relative;
    if (isDir) {
        if (!QDir().mkpath(target))
            throw UpdateDamaged(QStringLiteral("The folder %1 could not be made.").arg(target));
    } else {
        // An archive may list a file before its folder, or not list the folder at all.
        const QString parent = parentOf(relative);
        if (!parent.isEmpty() && !QDir().mkpath(staging + u'/' + parent))
            throw UpdateDamaged(QStringLiteral("The folder %1 could not be made.").arg(parent));
        writeEntryFile(run, entry, checked.raw, target);
    }
    if (isDeleteList) {
        hasDeleteList_ = true;
        return;
    }
    // A name that comes twice is listed once, since a second move of the same staged file would
    // find nothing left to move.
    if (!run.stagedNames.contains(relative)) {
        run.stagedNames.insert(relative);
        staged_.push_back({relative, isDir});
    }
}

void StagedInstall::writeEntryFile(Unpacking& run, archive_entry* entry, const QString& raw,
                                   const QString& target) const {
    QFile out(target);
    // Unbuffered, so that a full disk shows in write() below and not in close(), which returns no
    // result.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw UpdateDamaged(
            QStringLiteral("The file %1 could not be written: %2").arg(target, out.errorString()));
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int d = archive_read_data_block(run.reader, &block, &size, &offset);
        if (d == ARCHIVE_EOF)
            break;
        if (d != ARCHIVE_OK)
            throw damagedArchive(run.reader, QStringLiteral("The archive entry \"%1\" is damaged").arg(raw));
        // Added before the write, so the block that crosses the limit does not reach the disk.
        run.total += static_cast<qint64>(size);
        if (run.total > limits_.maxTotalBytes)
            throw UpdateDamaged(QStringLiteral("The update archive unpacks to more than %1 bytes.")
                                    .arg(limits_.maxTotalBytes));
        // Each block carries its own offset, and a gap before it is skipped by seeking and reads
        // as zeros. A short write counts as a failure.
        if ((offset != out.pos() && !out.seek(offset)) ||
            out.write(static_cast<const char*>(block), static_cast<qint64>(size)) !=
                static_cast<qint64>(size))
            throw UpdateDamaged(
                QStringLiteral("The file %1 could not be written: %2").arg(target, out.errorString()));
    }
    // A gap at the very end comes with no block after it, so the file is lengthened to its
    // declared size: 4096 declared and 1000 written adds 3096 zero bytes.
    const qint64 expected = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : out.pos();
    if (out.size() < expected && !out.resize(expected))
        throw UpdateDamaged(QStringLiteral("The file %1 could not be written.").arg(target));
    out.close();
    // Done after writing, because a mode without owner write permission could keep the file from
    // being opened.
    if (!QFile::setPermissions(target, permissionsOf(archive_entry_perm(entry))))
        throw UpdateDamaged(QStringLiteral("The file %1 could not get its permissions.").arg(target));
}

void StagedInstall::checkRequiredFiles() const {
    for (const QString& name : required_) {
        // Names must match exactly, with '/' between the steps, and a folder of the same name does
        // not count.
        const bool held = std::any_of(staged_.cbegin(), staged_.cend(), [&](const Staged& item) {
            return !item.isDir && item.relative == name;
        });
        if (!held)
            throw UpdateDamaged(QStringLiteral("The update archive holds no file \"%1\".").arg(name));
    }
}

void StagedInstall::readDeleteList() {
    if (!hasDeleteList_)
        return;
    QFile list(stagingFolder() + u'/' + QLatin1String(deleteListName));
    if (!list.open(QIODevice::ReadOnly))
        throw UpdateDamaged(QStringLiteral("The delete list could not be read: %1").arg(list.errorString()));
    // Only the lines are kept; which files they name is worked out in plan(), against the folder
    // as it is then.
    deleteList_ = splitLines(list.readAll());
}

namespace {

// One hook serves the whole process and not a single StagedInstall. The static inside the function
// is made at first use, so it does not depend on initialization order.
std::function<void(int)>& stepHook() {
    static std::function<void(int)> hook;
    return hook;
}

std::function<void(const StagedInstall::CommitEvent&)>& commitObserver() {
    static std::function<void(const StagedInstall::CommitEvent&)> observer;
    return observer;
}

void stepDone(int& stepNumber) {
    // The number advances only while a hook is set, and nothing but the hook reads it.
    if (const auto& hook = stepHook())
        hook(++stepNumber);
}

void observe(StagedInstall::CommitEvent::Kind kind, const QString& path, bool done) {
    if (const auto& observer = commitObserver())
        observer({kind, path, done});
}

void flushFolderSeen(const QString& path) {
    const bool done = platform::flushFolder(path);
    // A failed folder flush is logged and reported but does not stop the commit: the change is
    // made, only its survival of a power cut is less certain.
    if (!done)
        qCWarning(installLog, "The folder %s could not be flushed to the disk", qUtf8Printable(path));
    observe(StagedInstall::CommitEvent::FolderFlushed, path, done);
}

void flushTouchedFolders(const QString& base, const QStringList& relatives) {
    // The set gives each folder one flush however many names changed in it: "a/x", "a/y" and "z"
    // flush "a" and the base. This makes the names durable, not the files' contents.
    QSet<QString> folders{base};
    for (const QString& relative : relatives)
        folders.insert(QFileInfo(base + u'/' + relative).absolutePath());
    for (const QString& f : folders)
        flushFolderSeen(f);
}

// Makes each missing folder of `relative` below `base` in turn, never through a link.
void makeFoldersBelow(const QString& base, const QString& relative) {
    QString path;
    for (const QString& step : relative.split(u'/')) {
        path = path.isEmpty() ? step : path + u'/' + step;
        switch (platform::entryKindBelow(base, path)) {
        case platform::EntryKind::Folder:
            break;
        case platform::EntryKind::Missing:
            if (const QString why = platform::makeFolderBelow(base, path); !why.isEmpty())
                throw UpdateDamaged(
                    QStringLiteral("The folder %1 could not be made: %2").arg(base + u'/' + path, why));
            break;
        default:
            throw UpdateDamaged(QStringLiteral("%1 is a link or no folder.").arg(base + u'/' + path));
        }
    }
}

QString journalRelative() {
    return QLatin1String(backupFolderName) + u'/' + QLatin1String(updateNames::journalFile);
}

} // namespace

void StagedInstall::setCommitStepHook(std::function<void(int)> hook) {
    stepHook() = std::move(hook);
}

void StagedInstall::setCommitObserver(std::function<void(const CommitEvent&)> observer) {
    commitObserver() = std::move(observer);
}

// Sorts the changes into the journal's lists without touching the disk, and collects the staged
// files, added and replaced alike, in archive order. It looks at the program folder again, because
// that may have changed since ShapeCheck did.
void StagedInstall::plan(UpdateJournal& journal, QStringList& files) const {
    QSet<QString> planned;
    const auto planFolders = [&](const QString& relative) {
        if (relative.isEmpty())
            return;
        QString path;
        for (const QString& part : relative.split(u'/')) {
            // Parents are listed first: with nothing present, "a/b/c.txt" adds "a" and then "a/b",
            // the order in which moveNewFilesIn can make them one at a time.
            path = path.isEmpty() ? part : path + u'/' + part;
            if (planned.contains(path))
                continue;
            switch (kindOf(folder_ + u'/' + path)) {
            case FileKind::Folder:
                break;
            case FileKind::Missing:
                journal.madeFolders << path;
                break;
            default:
                throw UpdateDamaged(
                    QStringLiteral("%1 is in the way of a folder of the update.").arg(folder_ + u'/' + path));
            }
            planned.insert(path);
        }
    };
    for (const Staged& item : staged_) {
        if (item.isDir) {
            planFolders(item.relative);
            continue;
        }
        planFolders(parentOf(item.relative));
        switch (kindOf(folder_ + u'/' + item.relative)) {
        case FileKind::Folder:
            throw UpdateDamaged(QStringLiteral("The folder %1 is in the way of a file of the update.")
                                    .arg(folder_ + u'/' + item.relative));
        case FileKind::Missing:
            journal.added << item.relative;
            break;
        default:
            journal.replaced << item.relative;
            break;
        }
        files << item.relative;
    }
    const QSet<QString> installed(files.cbegin(), files.cend());
    for (const QString& target : deleteTargets(folder_, deleteList_)) {
        // With folder_ "/opt/p", mid(7) turns "/opt/p/a/b" into "a/b".
        const QString relative = target.mid(folder_.size() + 1);
        // A file that the update installs and also lists for deletion stays installed.
        if (!installed.contains(relative))
            journal.deleted << relative;
    }
}

QString StagedInstall::backupFilesFolder() const {
    return backupFolder() + u'/' + QLatin1String(updateNames::backupFiles);
}

QStringList StagedInstall::commit() {
    if (!extracted_)
        throw UpdateDamaged(QStringLiteral("There is no unpacked update to install."));

    // The plan, from the folder as it is; nothing changes yet. The moves out of the staging folder
    // must not lead through a link to files outside it.
    UpdateJournal journal;
    QStringList files;
    try {
        plan(journal, files);
        if (!platform::isUsersOwnFolder(stagingFolder()))
            throw UpdateDamaged(
                QStringLiteral("The staging folder %1 is a link or not this user's own folder.")
                    .arg(stagingFolder()));
    } catch (const std::exception& e) {
        qCWarning(installLog, "The update is not installed: %s", e.what());
        // Nothing outside staging has changed yet, so there is nothing to roll back and the
        // exception goes on as it is.
        discard();
        throw;
    }
    // Only these files have old contents to keep; for added ones the journal's list is the whole
    // record.
    const QStringList kept = journal.replaced + journal.deleted;

    // The new files' data is on the disk before any name points at it.
    const bool filesFlushed = platform::flushFiles(stagingFolder(), files);
    if (!filesFlushed)
        qCWarning(installLog, "The update's files could not be flushed to the disk");
    observe(CommitEvent::FilesFlushed, stagingFolder(), filesFlushed);
    // One replaced, one deleted and two added files with one new folder make 11 steps: 1 for the
    // journal, 2 + 1 for the backup, 1 + 3 for the new folder and files, 1 for the deletion and 2
    // for dropping the journal.
    int stepNumber = 0;
    try {
        writeJournal(journal);
    } catch (const std::exception& e) {
        qCWarning(installLog, "The update is not installed: %s", e.what());
        throw;
    }
    stepDone(stepNumber);

    QStringList deleted;
    try {
        // An old file must be in the backup before its name is overwritten or removed, so these
        // four calls cannot change places.
        backUpOldFiles(kept, stepNumber);
        moveNewFilesIn(journal, files, stepNumber);
        deleted = deleteListedFiles(journal.deleted, stepNumber);
        dropJournal(journal, files, stepNumber);
    } catch (const std::exception& e) {
        // The rollback is given only the folder and works from what is on the disk, so a later
        // start can make the same call and finish what fails here.
        const Recovery restored = rollBackInterruptedUpdate(folder_);
        discard();
        const QString why = QString::fromUtf8(e.what());
        qCWarning(installLog, "The update is not installed: %s%s", qUtf8Printable(why),
                  restored == Recovery::Failed ? " (the old release could not be put back)" : "");
        if (restored == Recovery::Failed)
            throw UpdateDamaged(
                QStringLiteral("%1 Some files could not be put back; the next start tries again.").arg(why));
        throw UpdateDamaged(why);
    }
    // The new release is in place: the old files and the rest of the staging go.
    removeAnyway(backupFolder());
    removeAnyway(stagingFolder());
    staged_.clear();
    extracted_ = false;
    return deleted;
}

// What an earlier run left in the backup goes; the journal is whole on the disk, under its final
// name, before the first change to the program folder. The rollback trusts only a backup that is
// this user's own folder, reached without a link.
void StagedInstall::writeJournal(const UpdateJournal& journal) const {
    const QString backup = backupFolder();
    const QString savedRelative =
        QLatin1String(backupFolderName) + u'/' + QLatin1String(updateNames::backupFiles);
    removeAnyway(backup);
    makeFoldersBelow(folder_, savedRelative);
    if (!platform::isUsersOwnFolder(backup) || !platform::isUsersOwnFolder(backupFilesFolder()))
        throw UpdateDamaged(
            QStringLiteral("The backup folder %1 is not this user's own folder.").arg(backup));
    // Written under another name and renamed once complete and flushed, so the final name does not
    // stand for half a journal.
    const QString partRelative = journalRelative() + QStringLiteral(".part");
    QFile part(folder_ + u'/' + partRelative);
    const QByteArray text = journal.encode();
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly) || part.write(text) != text.size() ||
        !part.flush())
        throw UpdateDamaged(
            QStringLiteral("The update's journal could not be written: %1").arg(part.errorString()));
    part.close();
    if (!platform::flushFile(part.fileName()))
        throw UpdateDamaged(QStringLiteral("The update's journal could not be flushed to the disk."));
    if (const QString why = platform::renameBelow(folder_, partRelative, folder_, journalRelative());
        !why.isEmpty())
        throw UpdateDamaged(QStringLiteral("The update's journal could not be written: %1").arg(why));
    // The first flush keeps the renamed journal in the backup folder, the second keeps the backup
    // folder's own name in the program folder.
    flushFolderSeen(backup);
    flushFolderSeen(folder_);
}

// A file the commit replaces or deletes keeps a second name in the backup, from which a rollback
// puts it back.
void StagedInstall::backUpOldFiles(const QStringList& kept, int& stepNumber) const {
    const QString savedRelative =
        QLatin1String(backupFolderName) + u'/' + QLatin1String(updateNames::backupFiles);
    for (const QString& relative : kept) {
        // The path below the program folder is kept, so "a/x" and "b/x" do not collide in the
        // backup.
        const QString copy = savedRelative + u'/' + relative;
        makeFoldersBelow(folder_, parentOf(copy));
        if (platform::entryKindBelow(folder_, relative) == platform::EntryKind::Unreachable)
            throw UpdateDamaged(
                QStringLiteral("%1 lies behind a link or a file.").arg(folder_ + u'/' + relative));
        // The original name stays in place, so the program folder remains complete until a new
        // file is renamed over the old one.
        if (!platform::linkOrCopy(folder_ + u'/' + relative, folder_ + u'/' + copy))
            throw UpdateDamaged(
                QStringLiteral("%1 could not be kept in the backup.").arg(folder_ + u'/' + relative));
        stepDone(stepNumber);
    }
    // These names must be on the disk before the first new file moves in; otherwise a power cut
    // could leave a replaced file with no old one to put back.
    flushTouchedFolders(backupFilesFolder(), kept);
    stepDone(stepNumber);
}

void StagedInstall::moveNewFilesIn(const UpdateJournal& journal, const QStringList& files,
                                   int& stepNumber) const {
    // Folders are made new and not moved out of staging, whose own folders go when commit()
    // removes it.
    for (const QString& relative : journal.madeFolders) {
        if (const QString why = platform::makeFolderBelow(folder_, relative); !why.isEmpty())
            throw UpdateDamaged(
                QStringLiteral("The folder %1 could not be made: %2").arg(folder_ + u'/' + relative, why));
        stepDone(stepNumber);
    }
    for (const QString& relative : files) {
        const QString staged = QLatin1String(stagingFolderName) + u'/' + relative;
        // A rename puts the finished file in place in one step, so its name does not point at a
        // half-written file in between.
        if (const QString why = platform::renameBelow(folder_, staged, folder_, relative); !why.isEmpty())
            throw UpdateDamaged(
                QStringLiteral("%1 could not be installed: %2").arg(folder_ + u'/' + relative, why));
        stepDone(stepNumber);
    }
}

// Works from the journal's names and not from the list's lines, so the files that go are the ones
// the backup holds. Unlike applyDeleteList, it throws at a file that cannot be removed, and
// commit() then undoes the update.
QStringList StagedInstall::deleteListedFiles(const QStringList& relatives, int& stepNumber) const {
    QStringList deleted;
    for (const QString& relative : relatives) {
        const QString target = folder_ + u'/' + relative;
        if (const QString why = platform::removeFileBelow(folder_, relative); !why.isEmpty())
            throw UpdateDamaged(QStringLiteral("%1 could not be deleted: %2").arg(target, why));
        deleted << target;
        stepDone(stepNumber);
    }
    return deleted;
}

// The commit's last step: only with every change on the disk may the journal go.
void StagedInstall::dropJournal(const UpdateJournal& journal, const QStringList& files,
                                int& stepNumber) const {
    flushTouchedFolders(folder_, journal.madeFolders + files + journal.deleted);
    stepDone(stepNumber);
    // This removal completes the update: if it fails, commit() rolls everything back, and once it
    // succeeds there is no journal left to roll back from.
    const QString why = platform::removeFileBelow(folder_, journalRelative());
    observe(CommitEvent::JournalRemoved, folder_ + u'/' + journalRelative(), why.isEmpty());
    if (!why.isEmpty())
        throw UpdateDamaged(QStringLiteral("The update's journal could not be removed: %1").arg(why));
    // Without this flush, a power cut could bring the journal back and cause a finished update to
    // be undone.
    flushFolderSeen(backupFolder());
    stepDone(stepNumber);
}

} // namespace quenwick::update
