#include "IniFile.h"

#include "ValueCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <vector>

namespace quenwick {

namespace {

// One physical line without its terminator; `end` is the terminator as found ("\r\n", "\n",
// "\r" or empty for a last line without one), so untouched lines are written back as they were.
struct Line {
    QByteArray text;
    QByteArray end;
};

std::vector<Line> splitLines(const QByteArray& data) {
    std::vector<Line> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        Line line{data.mid(start, i - start), {}};
        if (c == '\r' && i + 1 < n && data[i + 1] == '\n') {
            line.end = QByteArrayLiteral("\r\n");
            ++i;
        } else {
            line.end = QByteArray(1, c);
        }
        lines.push_back(std::move(line));
        start = i + 1;
    }
    if (start < n)
        lines.push_back({data.mid(start), {}});
    return lines;
}

bool equalNoCase(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The section name when the line is a header "[name]".
std::optional<QByteArrayView> sectionName(QByteArrayView line) {
    line = line.trimmed();
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return line.sliced(1, close - 1).trimmed();
}

struct KeyLine {
    QByteArrayView key;
    QByteArrayView value;
};

std::optional<KeyLine> keyLine(QByteArrayView line) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine{line.first(eq).trimmed(), line.sliced(eq + 1)};
}

// Index range [first, last) of the lines belonging to the first section of that name, the header
// excluded; nullopt when there is no such section.
struct SectionRange {
    size_t header;
    size_t first;
    size_t last;
};

std::optional<SectionRange> findSection(const std::vector<Line>& lines, QByteArrayView section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i].text);
        if (!name || !equalNoCase(*name, section))
            continue;
        size_t j = i + 1;
        while (j < lines.size() && !sectionName(lines[j].text))
            ++j;
        return SectionRange{i, i + 1, j};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line>& lines, const SectionRange& range, QByteArrayView key) {
    for (size_t i = range.first; i < range.last; ++i) {
        const auto kl = keyLine(lines[i].text);
        if (kl && equalNoCase(kl->key, key))
            return i;
    }
    return std::nullopt;
}

QByteArray cleanValue(QByteArrayView raw) {
    QByteArrayView v = raw.trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return v.first(std::min(v.size(), IniFile::maxValueLength)).toByteArray();
}

[[noreturn]] void unableToWrite(const QString& path) {
    throw Error(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)));
}

// The read-only attribute, as the owner's write bit; checked before writing because the
// atomic rename would otherwise replace a file that is meant to stay as it is.
bool ownerCannotWrite(const QFileInfo& info) {
    return !(info.permissions() & QFileDevice::WriteOwner);
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QByteArray IniFile::readString(QByteArrayView section, QByteArrayView key, QByteArrayView def) const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return def.toByteArray();
    const auto lines = splitLines(file.readAll());
    const auto range = findSection(lines, section);
    if (!range)
        return def.toByteArray();
    const auto index = findKey(lines, *range, key);
    if (!index)
        return def.toByteArray();
    return cleanValue(keyLine(lines[*index].text)->value);
}

QString IniFile::readText(QByteArrayView section, QByteArrayView key, const QString& def) const {
    // The marker cannot come back from a file: values are trimmed and hold no NUL.
    static const QByteArray absent("\0absent", 7);
    const QByteArray raw = readString(section, key, absent);
    return raw == absent ? def : QString::fromUtf8(raw);
}

qint32 IniFile::readInteger(QByteArrayView section, QByteArrayView key, qint32 def) const {
    return parseInteger(readString(section, key, {})).value_or(def);
}

bool IniFile::readBool(QByteArrayView section, QByteArrayView key, bool def) const {
    return parseBoolean(readString(section, key, {})).value_or(def);
}

QTime IniFile::readTime(QByteArrayView section, QByteArrayView key, const QString& def) const {
    return parseTimeOfDay(readText(section, key, def));
}

void IniFile::writeString(QByteArrayView section, QByteArrayView key, QByteArrayView value) {
    const QFileInfo info(path_);
    QByteArray data;
    if (info.exists()) {
        if (info.isDir() || ownerCannotWrite(info))
            unableToWrite(path_);
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            unableToWrite(path_);
        data = file.readAll();
    }
    auto lines = splitLines(data);
    const QByteArray crlf = QByteArrayLiteral("\r\n");
    const auto ensureEnded = [&] {
        if (!lines.empty() && lines.back().end.isEmpty())
            lines.back().end = crlf;
    };

    if (const auto range = findSection(lines, section)) {
        if (const auto index = findKey(lines, *range, key)) {
            Line& line = lines[*index];
            const qsizetype eq = line.text.indexOf('=');
            line.text = line.text.first(eq).trimmed() + '=' + value.toByteArray();
        } else {
            // After the section's last non-blank line, so blank lines between sections stay put.
            size_t at = range->last;
            while (at > range->first && lines[at - 1].text.trimmed().isEmpty())
                --at;
            if (at > 0 && lines[at - 1].end.isEmpty())
                lines[at - 1].end = crlf;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                         Line{key.toByteArray() + '=' + value.toByteArray(), crlf});
        }
    } else {
        ensureEnded();
        lines.push_back({'[' + section.toByteArray() + ']', crlf});
        lines.push_back({key.toByteArray() + '=' + value.toByteArray(), crlf});
    }

    QByteArray out;
    out.reserve(data.size() + key.size() + value.size() + section.size() + 8);
    for (const Line& line : lines)
        out += line.text + line.end;
    writeFileAtomically(path_, out);
}

void IniFile::writeText(QByteArrayView section, QByteArrayView key, const QString& value) {
    writeString(section, key, value.toUtf8());
}

void IniFile::writeInteger(QByteArrayView section, QByteArrayView key, qint32 value) {
    writeString(section, key, QByteArray::number(value));
}

void IniFile::writeBool(QByteArrayView section, QByteArrayView key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::writeTime(QByteArrayView section, QByteArrayView key, const QTime& value) {
    writeText(section, key, formatTimeOfDay(value));
}

void writeFileAtomically(const QString& path, QByteArrayView content) {
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    // A folder the user may not write to can still hold a settings file the user may: write it
    // in place then, as there is no other way.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        unableToWrite(path);
    // A file we create may hold the account's key: owner only, from its first byte on disk.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content.data(), content.size()) != content.size() || !file.commit())
        unableToWrite(path);
}

} // namespace quenwick
