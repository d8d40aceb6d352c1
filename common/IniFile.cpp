#include "common/IniFile.h"

#include "common/AtomicFile.h"
#include "common/ValueCodec.h"

#include <QDir>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quenwick {

namespace {

// Names match as the profile functions match them: ASCII letters without regard to case.
constexpr char foldByte(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

struct FoldHash {
    size_t operator()(QByteArrayView v) const noexcept {
        size_t h = 14695981039346656037ull;
        for (const char c : v)
            h = (h ^ static_cast<unsigned char>(foldByte(c))) * 1099511628211ull;
        return h;
    }
};

struct FoldEqual {
    bool operator()(QByteArrayView a, QByteArrayView b) const noexcept {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
};

template <typename T> using FoldMap = std::unordered_map<QByteArrayView, T, FoldHash, FoldEqual>;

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

QByteArray cleanValue(QByteArrayView raw) {
    QByteArrayView v = raw.trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return v.first(std::min(v.size(), IniFile::maxValueLength)).toByteArray();
}

[[noreturn]] void unableToWrite(const QString& path) {
    throw Error(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)));
}

const QByteArray crlf = QByteArrayLiteral("\r\n");

} // namespace

// The file's text as read, plus the edits made to it. Lines are kept as places in the text read,
// keys are found through a table built once per section on first use, and new lines wait beside
// the line they follow: so a batch of writes costs one reading and one writing of the file,
// however large it is and however many keys change.
class IniFile::Batch::Text {
public:
    explicit Text(const QString& path) {
        platform::SmallFile file = platform::readSmallFile(path, IniFile::maxFileBytes);
        switch (file.status) {
        case platform::SmallFile::Missing:
            return;
        case platform::SmallFile::Read:
            // The read-only attribute is the owner's write bit.
            blocked_ = !file.writable;
            data_ = std::move(file.data);
            split();
            return;
        case platform::SmallFile::Unreadable:
            break; // a file that cannot be read cannot be rewritten without losing what it holds
        case platform::SmallFile::NotRegular:
            refusal_ = Refusal::NotRegular;
            break;
        case platform::SmallFile::TooLarge:
            refusal_ = Refusal::TooLarge;
            break;
        }
        blocked_ = true;
    }

    Refusal refusal() const { return refusal_; }
    bool blocked() const { return blocked_; }
    bool changed() const { return changed_; }
    void markWritten() { changed_ = false; }

    std::optional<QByteArrayView> value(QByteArrayView section, QByteArrayView key) {
        const auto s = sectionIndex_.find(section);
        if (s == sectionIndex_.end())
            return std::nullopt;
        Section& sec = indexed(s->second);
        const auto k = sec.keys.find(key);
        if (k == sec.keys.end())
            return std::nullopt;
        return keyLine(text(sec, k->second))->value;
    }

    void write(QByteArrayView section, QByteArrayView key, QByteArrayView value) {
        changed_ = true;
        auto s = sectionIndex_.find(section);
        if (s == sectionIndex_.end()) {
            Section sec;
            sec.header = '[' + section.toByteArray() + ']';
            sec.indexed = true;
            sections_.push_back(std::move(sec));
            s = sectionIndex_.emplace(own(section), sections_.size() - 1).first;
        }
        Section& sec = indexed(s->second);
        const auto k = sec.keys.find(key);
        if (k == sec.keys.end()) {
            sec.added.push_back(key.toByteArray() + '=' + value.toByteArray());
            sec.keys.emplace(own(key), Ref{true, static_cast<qsizetype>(sec.added.size()) - 1});
            return;
        }
        const QByteArrayView old = text(sec, k->second);
        QByteArray line = old.first(old.indexOf('=')).trimmed().toByteArray() + '=' + value.toByteArray();
        if (k->second.added) {
            sec.added[static_cast<size_t>(k->second.index)] = std::move(line);
            return;
        }
        Line& l = lines_[static_cast<size_t>(k->second.index)];
        if (l.edit < 0) {
            l.edit = static_cast<qsizetype>(edits_.size());
            edits_.push_back(std::move(line));
        } else {
            edits_[static_cast<size_t>(l.edit)] = std::move(line);
        }
    }

    // The names of a section's keys in file order, the first of a repeated name only.
    QList<QByteArray> keys(QByteArrayView section) {
        QList<QByteArray> out;
        const auto s = sectionIndex_.find(section);
        if (s == sectionIndex_.end())
            return out;
        Section& sec = indexed(s->second);
        for (qsizetype i = sec.first; i >= 0 && i < sec.last; ++i) {
            const Line& l = lines_[static_cast<size_t>(i)];
            if (l.removed)
                continue;
            if (const auto kl = keyLine(lineText(l))) {
                const auto k = sec.keys.find(kl->key);
                if (k != sec.keys.end() && !k->second.added && k->second.index == i)
                    out.push_back(kl->key.toByteArray());
            }
        }
        for (const QByteArray& a : sec.added) {
            if (!a.isEmpty())
                out.push_back(keyLine(a)->key.toByteArray());
        }
        return out;
    }

    bool hasKeys(QByteArrayView section) {
        const auto s = sectionIndex_.find(section);
        return s != sectionIndex_.end() && !indexed(s->second).keys.empty();
    }

    // One pass over the section, however many keys it holds.
    void clear(QByteArrayView section) {
        const auto s = sectionIndex_.find(section);
        if (s == sectionIndex_.end())
            return;
        Section& sec = indexed(s->second);
        if (sec.keys.empty())
            return;
        changed_ = true;
        sec.keys.clear();
        for (qsizetype i = sec.first; i >= 0 && i < sec.last; ++i) {
            Line& l = lines_[static_cast<size_t>(i)];
            l.removed = l.removed || keyLine(lineText(l)).has_value();
        }
        for (QByteArray& a : sec.added)
            a.clear(); // indices into the added lines must not move
    }

    QByteArray render() const {
        qsizetype extra = 0;
        for (const Section& sec : sections_) {
            extra += sec.header.size() + 2;
            for (const QByteArray& a : sec.added)
                extra += a.size() + 2;
        }
        for (const QByteArray& e : edits_)
            extra += e.size();
        QByteArray out;
        out.reserve(data_.size() + extra);

        // Sections of the text read come in the order of their headers, so their places of
        // insertion come in line order too.
        size_t next = 0;
        const auto nextInsertion = [&] {
            while (next < sections_.size() && sections_[next].fromText() && sections_[next].added.empty())
                ++next;
            return next < sections_.size() && sections_[next].fromText() ? sections_[next].insertAfter : -1;
        };
        const bool newSections = !sections_.empty() && !sections_.back().fromText();
        qsizetype insertAt = nextInsertion();
        for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
            const Line& l = lines_[static_cast<size_t>(i)];
            const bool insertHere = i == insertAt;
            if (!l.removed) { // a removed line goes with its end
                out += lineText(l);
                if (l.endLength > 0)
                    out += QByteArrayView(data_.constData() + l.start + l.length, l.endLength);
                else if (insertHere || newSections) // only the last line lacks an end
                    out += crlf;
            }
            if (insertHere) {
                for (const QByteArray& a : sections_[next].added) {
                    if (!a.isEmpty())
                        out += a + crlf;
                }
                ++next;
                insertAt = nextInsertion();
            }
        }
        for (const Section& sec : sections_) {
            if (sec.fromText())
                continue;
            out += sec.header + crlf;
            for (const QByteArray& a : sec.added) {
                if (!a.isEmpty())
                    out += a + crlf;
            }
        }
        return out;
    }

private:
    struct Line {
        qsizetype start;
        qsizetype length;
        qsizetype endLength; // "\r\n", "\n", "\r" as found, or none on a last line
        qsizetype edit = -1; // index into edits_ once the line was rewritten
        bool removed = false;
    };
    struct Ref {
        bool added;
        qsizetype index; // into lines_, or into the section's added lines
    };
    struct Section {
        QByteArray header;               // only for a section that is new
        qsizetype first = -1, last = -1; // the lines after the header, up to the next header
        qsizetype insertAfter = -1;      // new keys follow the last line that is not blank
        std::vector<QByteArray> added;
        bool indexed = false;
        FoldMap<Ref> keys;
        bool fromText() const { return first >= 0; }
    };

    void split() {
        const char* p = data_.constData();
        const qsizetype n = data_.size();
        qsizetype start = 0;
        std::optional<size_t> current;
        const auto take = [&](qsizetype end, qsizetype endLength) {
            const qsizetype index = static_cast<qsizetype>(lines_.size());
            lines_.push_back({start, end - start, endLength});
            const QByteArrayView text(p + start, end - start);
            if (const auto name = sectionName(text)) {
                if (current)
                    sections_[*current].last = index;
                current.reset();
                // A repeated section is never read nor written: the first of a name serves.
                if (sectionIndex_.find(*name) == sectionIndex_.end()) {
                    Section sec;
                    sec.first = index + 1;
                    sec.insertAfter = index;
                    sections_.push_back(std::move(sec));
                    current = sections_.size() - 1;
                    sectionIndex_.emplace(*name, *current);
                }
            } else if (current && !text.trimmed().isEmpty()) {
                sections_[*current].insertAfter = index;
            }
        };
        for (qsizetype i = 0; i < n; ++i) {
            const char c = p[i];
            if (c != '\n' && c != '\r')
                continue;
            const qsizetype endLength = (c == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
            take(i, endLength);
            i += endLength - 1;
            start = i + 1;
        }
        if (start < n)
            take(n, 0);
        if (current)
            sections_[*current].last = static_cast<qsizetype>(lines_.size());
    }

    Section& indexed(size_t index) {
        Section& sec = sections_[index];
        if (!sec.indexed) {
            for (qsizetype i = sec.first; i < sec.last; ++i) {
                if (const auto kl = keyLine(lineText(lines_[static_cast<size_t>(i)])))
                    sec.keys.emplace(kl->key, Ref{false, i}); // the first of a name serves
            }
            sec.indexed = true;
        }
        return sec;
    }

    QByteArrayView lineText(const Line& l) const {
        if (l.edit >= 0)
            return edits_[static_cast<size_t>(l.edit)];
        return QByteArrayView(data_.constData() + l.start, l.length);
    }

    QByteArrayView text(const Section& sec, Ref r) const {
        return r.added ? QByteArrayView(sec.added[static_cast<size_t>(r.index)])
                       : lineText(lines_[static_cast<size_t>(r.index)]);
    }

    // Names that are not in the text read need a home that never moves.
    QByteArrayView own(QByteArrayView name) {
        names_.push_back(name.toByteArray());
        return names_.back();
    }

    QByteArray data_;
    bool blocked_ = false;
    Refusal refusal_ = Refusal::None;
    bool changed_ = false;
    std::vector<Line> lines_;
    std::vector<QByteArray> edits_;
    std::vector<Section> sections_; // those of the text first, in its order; then new ones
    FoldMap<size_t> sectionIndex_;
    std::deque<QByteArray> names_;
};

IniFile::Batch::Batch(IniFile& ini)
    : ini_(ini), outer_(ini.batch_), own_(outer_ ? nullptr : std::make_unique<Text>(ini.path_)),
      text_(outer_ ? outer_->text_ : own_.get()) {
    ini.batch_ = this;
}

IniFile::Batch::~Batch() {
    ini_.batch_ = outer_;
}

void IniFile::Batch::commit() {
    if (outer_ || !text_->changed())
        return;
    writeFileAtomically(ini_.path_, text_->render());
    text_->markWritten();
}

IniFile::Refusal IniFile::Batch::refusal() const {
    return text_->refusal();
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QByteArray IniFile::readString(QByteArrayView section, QByteArrayView key, QByteArrayView def) const {
    const auto find = [&](Batch::Text& text) {
        const auto raw = text.value(section, key);
        return raw ? cleanValue(*raw) : def.toByteArray();
    };
    if (batch_)
        return find(*batch_->text_);
    Batch::Text text(path_);
    return find(text);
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
    Batch batch(*this); // a single write is a batch of one; inside an open batch it joins it
    if (batch.text_->blocked())
        unableToWrite(path_);
    batch.text_->write(section, key, value);
    batch.commit();
}

QList<QByteArray> IniFile::readKeys(QByteArrayView section) const {
    if (batch_)
        return batch_->text_->keys(section);
    Batch::Text text(path_);
    return text.keys(section);
}

void IniFile::clearSection(QByteArrayView section) {
    Batch batch(*this);
    if (!batch.text_->hasKeys(section))
        return;
    if (batch.text_->blocked())
        unableToWrite(path_);
    batch.text_->clear(section);
    batch.commit();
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
    if (!platform::replaceFileContent(path, content))
        unableToWrite(path);
}

void removeStaleTemporaries(const QString& path) {
    platform::removeStaleTemporaries(path);
}

} // namespace quenwick
