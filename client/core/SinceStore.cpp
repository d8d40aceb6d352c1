#include "client/core/SinceStore.h"

#include "client/core/Texts.h"
#include "common/AtomicFile.h"
#include "common/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace quenwick {

namespace {

Q_LOGGING_CATEGORY(sinceLog, "quenwick.since", QtWarningMsg)

// The first line names the format, so that another file, or a later format, is never taken for
// this one.
constexpr char header[] = "quenwick-since 1\n";
// The last millisecond of the year 9999: a later time is no time a clock gave.
constexpr qint64 latestSince = 253402300799999;
constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

// Digits only, a '-' first where `low` allows one; nothing else, not even a space.
std::optional<qint64> number(QByteArrayView field, qint64 low, qint64 high) {
    const bool negative = low < 0 && field.startsWith('-');
    if (negative)
        field = field.sliced(1);
    if (field.isEmpty() || field.size() > 18) // 18 digits cannot overflow
        return std::nullopt;
    qint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The records of a file's content, or the reason it is none: "<id> <status> <since> <known>"
// a line, IDs ascending, each line ended.
std::optional<std::vector<SinceRecord>> decode(QByteArrayView data, QString& why) {
    if (!data.startsWith(QByteArrayView(header))) {
        why = QStringLiteral("it does not start as the file does");
        return std::nullopt;
    }
    data = data.sliced(qsizetype(sizeof header) - 1);
    if (!data.isEmpty() && !data.endsWith('\n')) {
        why = QStringLiteral("its last line is cut off");
        return std::nullopt;
    }
    // Read as plain bytes: it is read at every start, and may hold 100,000 lines.
    const char* p = data.data();
    const char* const end = p + data.size();
    std::vector<SinceRecord> records;
    records.reserve(std::min<std::size_t>(std::size_t(std::count(p, end, '\n')), SinceStore::maxRecords));
    qsizetype line = 1;
    while (p != end) {
        ++line;
        const char* const lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (qsizetype(records.size()) == SinceStore::maxRecords) {
            why = QStringLiteral("it holds more than %1 targets").arg(SinceStore::maxRecords);
            return std::nullopt;
        }
        // The ID, the status code, the time in milliseconds and whether it is known.
        static constexpr qint64 low[] = {std::numeric_limits<qint32>::min(), StatusOk, 0, 0};
        static constexpr qint64 high[] = {std::numeric_limits<qint32>::max(), StatusSuspended, latestSince,
                                          1};
        std::array<qint64, 4> fields{};
        bool read = true;
        for (size_t i = 0; read && i < fields.size(); ++i) {
            const bool last = i + 1 == fields.size();
            const char* const fieldEnd =
                last ? lineEnd : static_cast<const char*>(std::memchr(p, ' ', std::size_t(lineEnd - p)));
            const std::optional<qint64> value =
                fieldEnd ? number(QByteArrayView(p, fieldEnd - p), low[i], high[i]) : std::nullopt;
            read = value.has_value();
            fields[i] = value.value_or(0);
            if (read && !last)
                p = fieldEnd + 1;
        }
        if (!read) {
            why = QStringLiteral("line %1 is no target's status and time").arg(line);
            return std::nullopt;
        }
        p = lineEnd + 1;
        const SinceRecord r{qint32(fields[0]), qint32(fields[1]), fields[2], fields[3] == 1};
        if (!records.empty() && records.back().id >= r.id) {
            why = QStringLiteral("line %1 is out of order").arg(line);
            return std::nullopt;
        }
        records.push_back(r);
    }
    return records;
}

QByteArray encode(const std::vector<SinceRecord>& records) {
    QByteArray out(header);
    out.reserve(qsizetype(sizeof header) + qsizetype(records.size()) * SinceStore::maxLineBytes);
    // Each line written in place: it is written at every status change, for up to 100,000 targets.
    constexpr qsizetype room = 64; // for any three numbers of their types
    for (const SinceRecord& r : records) {
        const qsizetype at = out.size();
        out.resize(at + room);
        char* const end = out.data() + at + room;
        char* p = std::to_chars(out.data() + at, end, r.id).ptr;
        *p++ = ' ';
        p = std::to_chars(p, end, r.status).ptr;
        *p++ = ' ';
        p = std::to_chars(p, end, r.since).ptr;
        *p++ = ' ';
        *p++ = r.known ? '1' : '0';
        *p++ = '\n';
        out.truncate(p - out.constData());
    }
    return out;
}

// Makes each missing folder on the way owner-only, as the XDG base directories ask; the last one
// must be the user's own folder and no link, and is left owner-only. The reason when it is not.
QString makeStateFolder(const QString& folder) {
    QStringList missing;
    for (QString f = folder; !QFileInfo(f).exists() && !QFileInfo(f).isSymLink();) {
        missing.prepend(f);
        const QString up = QFileInfo(f).absolutePath();
        if (up == f)
            break;
        f = up;
    }
    for (const QString& f : std::as_const(missing)) {
        if (!QDir().mkdir(f, ownerOnlyFolder) && !QFileInfo(f).isDir())
            return QStringLiteral("the folder %1 cannot be made").arg(f);
        QFile::setPermissions(f, ownerOnlyFolder); // the umask may have left it narrower still
    }
    if (!platform::isUsersOwnFolder(folder))
        return QStringLiteral("%1 is no folder of this user's own, or a link").arg(folder);
    if (QFile::permissions(folder) != ownerOnlyFolder && !QFile::setPermissions(folder, ownerOnlyFolder))
        return QStringLiteral("the folder %1 cannot be made owner-only").arg(folder);
    return {};
}

} // namespace

SinceStore::SinceStore() : path_(defaultPath()) {}

SinceStore::SinceStore(QString path) : path_(std::move(path)) {}

QString SinceStore::defaultPath() {
    // A relative XDG_STATE_HOME is to be ignored, as the XDG base directories say.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (!QDir::isAbsolutePath(home) || QDir(home).isRoot())
            return {};
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base) + u'/' + QLatin1String(texts::stateFolder) + u'/' +
           QLatin1String(texts::sinceFile);
}

std::vector<SinceRecord> SinceStore::load() const {
    if (path_.isEmpty()) {
        qCWarning(sinceLog, "No since-times kept: the user has no home folder to keep them in");
        return {};
    }
    const QString folder = QFileInfo(path_).absolutePath();
    const auto ignored = [this](const QString& why) {
        qCWarning(sinceLog, "The kept since-times in %s are ignored: %s", qUtf8Printable(path_),
                  qUtf8Printable(why));
        return std::vector<SinceRecord>();
    };
    if (!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink()) {
        qCInfo(sinceLog, "No since-times kept yet in %s", qUtf8Printable(folder));
        return {};
    }
    if (!platform::isUsersOwnFolder(folder))
        return ignored(QStringLiteral("its folder is no folder of this user's own, or a link"));
    const platform::SmallFile file = platform::readSmallFile(path_, maxFileBytes);
    switch (file.status) {
    case platform::SmallFile::Read:
        break;
    case platform::SmallFile::Missing:
        qCInfo(sinceLog, "No since-times kept yet in %s", qUtf8Printable(path_));
        return {};
    case platform::SmallFile::Unreadable:
        return ignored(QStringLiteral("it cannot be read"));
    case platform::SmallFile::NotRegular:
        return ignored(QStringLiteral("it is no regular file, or a link"));
    case platform::SmallFile::TooLarge:
        return ignored(QStringLiteral("it is larger than %1 bytes").arg(maxFileBytes));
    }
    if (!platform::isUsersOwnFile(path_))
        return ignored(QStringLiteral("it is not this user's own"));
    QString why;
    std::optional<std::vector<SinceRecord>> records = decode(file.data, why);
    if (!records)
        return ignored(why);
    return std::move(*records);
}

bool SinceStore::save(const TargetHistory& history) const {
    if (path_.isEmpty()) {
        qCWarning(sinceLog, "No since-times kept: the user has no home folder to keep them in");
        return false;
    }
    std::vector<SinceRecord> records = history.sinceRecords();
    if (qsizetype(records.size()) > maxRecords) {
        qCWarning(sinceLog, "No since-times kept in %s: %zu targets are more than the %lld kept",
                  qUtf8Printable(path_), records.size(), qlonglong(maxRecords));
        records.clear();
    }
    if (const QString why = makeStateFolder(QFileInfo(path_).absolutePath()); !why.isEmpty()) {
        qCWarning(sinceLog, "The since-times are not kept: %s", qUtf8Printable(why));
        return false;
    }
    // Written at every change of a status, from the user-interface thread: a sync could hold it
    // for as long as a busy disk takes, and a lost file only costs the times' being known.
    if (!platform::replaceFileContent(path_, encode(records), platform::Durability::Unsynced)) {
        qCWarning(sinceLog, "The since-times are not kept: %s cannot be replaced", qUtf8Printable(path_));
        return false;
    }
    return true;
}

} // namespace quenwick
