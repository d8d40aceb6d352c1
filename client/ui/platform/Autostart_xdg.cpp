#include "client/ui/Autostart.h"
#include "common/Error.h"
#include "common/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The XDG autostart standard: a desktop entry named after the program in the user's autostart
// folder starts it at log-in unless it is marked hidden.
namespace quenwick::platform {

namespace {

// An entry larger than this is no entry we wrote; the part read decides.
constexpr qsizetype maxEntrySize = 1 << 20;

QString invalidDataType(const QString& name) {
    return QStringLiteral("Invalid data type for '%1'").arg(name);
}

[[noreturn]] void failedToSet(const QString& name) {
    throw Error(QStringLiteral("Failed to set data for '%1'").arg(name));
}

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset, empty or relative.
QString autostartFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString entryPath(const QString& name) {
    return autostartFolder() + u'/' + name + QStringLiteral(".desktop");
}

// The Desktop Entry rules for a value of type string: a backslash and the control characters
// that have an escape are escaped; other control characters cannot be written at all.
bool escapeString(const QByteArray& in, QByteArray& out) {
    for (const char c : in) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return false;
            out += c;
        }
    }
    return true;
}

// One quoted argument of an Exec line: inside the quotes '"', '`', '$' and '\' take a backslash,
// a literal '%' is doubled so it is no field code; then the string escapes apply to the whole.
bool quotedExecArgument(const QString& argument, QByteArray& out) {
    QByteArray quoted = "\"";
    for (const char c : argument.toUtf8()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeString(quoted, out);
}

// The Desktop Entry string escapes undone: \s, \n, \t, \r and \\.
QByteArray unescapeString(const QByteArray& in) {
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 == in.size()) {
            out += in[i];
            continue;
        }
        const char c = in[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The first argument of an Exec command: up to the first blank, or a quoted one without its
// quotes and with its backslash escapes undone.
QByteArray firstExecArgument(const QByteArray& command) {
    const QByteArray exec = command.trimmed();
    QByteArray out;
    if (!exec.startsWith('"')) {
        const qsizetype blank = exec.indexOf(' ');
        out = blank < 0 ? exec : exec.first(blank);
        return out.replace("%%", "%");
    }
    for (qsizetype i = 1; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == '"')
            return out.replace("%%", "%");
        if (c == '\\' && i + 1 < exec.size())
            c = exec[++i];
        out += c;
    }
    return {}; // no closing quote: no command at all
}

struct EntryState {
    bool isEntry = false; // a [Desktop Entry] group was seen
    QByteArray exec;
    QByteArray hidden;
};

EntryState parseEntry(const QByteArray& text) {
    EntryState state;
    bool inEntryGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        QByteArrayView line = rawLine;
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inEntryGroup = line == "[Desktop Entry]";
            state.isEntry = state.isEntry || inEntryGroup;
            continue;
        }
        if (!inEntryGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArrayView key = line.first(eq).trimmed();
        const QByteArrayView value = line.sliced(eq + 1).trimmed();
        if (key == "Exec")
            state.exec = value.toByteArray();
        else if (key == "Hidden")
            state.hidden = value.toByteArray();
    }
    return state;
}

// The entry's text when a regular file is there, nothing when nothing is there; throws for
// anything else (a folder, a pipe, a link that leads nowhere). A pipe is never opened for reading,
// which could block.
std::optional<QByteArray> readEntry(const QString& name) {
    const QByteArray path = QFile::encodeName(entryPath(name));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw Error(invalidDataType(name));
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error(invalidDataType(name));
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(invalidDataType(name));
    }
    return file.read(maxEntrySize);
}

} // namespace

QString registeredProgram(const QString& name) {
    const std::optional<QByteArray> text = readEntry(name);
    if (!text)
        return {};
    const EntryState entry = parseEntry(*text);
    if (!entry.isEntry || entry.hidden == "true")
        return {};
    return QString::fromUtf8(firstExecArgument(unescapeString(entry.exec)));
}

bool isSameProgram(const QString& registered, const QString& program) {
    if (registered.isEmpty() || program.isEmpty())
        return false;
    if (QDir::cleanPath(registered) == QDir::cleanPath(program))
        return true;
    // The same file reached by another way (a link, a folder that moved under a link).
    const QString a = QFileInfo(registered).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(program).canonicalFilePath();
}

void writeRunValue(const AutostartEntry& entry) {
    QByteArray text = "[Desktop Entry]\nType=Application\nName=";
    bool ok = escapeString((entry.title.isEmpty() ? entry.name : entry.title).toUtf8(), text);
    text += "\nExec=";
    ok = ok && quotedExecArgument(entry.program, text);
    if (!entry.icon.isEmpty()) {
        text += "\nIcon=";
        ok = ok && escapeString(entry.icon.toUtf8(), text);
    }
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // A path that no entry can hold is refused rather than written as a different command.
    if (!ok || entry.program.isEmpty() || !QDir().mkpath(autostartFolder()))
        failedToSet(entry.name);
    try {
        writeFileAtomically(entryPath(entry.name), text);
    } catch (const Error&) {
        failedToSet(entry.name);
    }
}

void deleteRunValue(const QString& name) {
    QFile::remove(entryPath(name));
}

} // namespace quenwick::platform
