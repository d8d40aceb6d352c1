/*
 * Reads semicolon-separated target rows into a Targets container, then narrows and reorders that
 * container's pointer list in place. One reader scans the mapped or loaded bytes itself, the other
 * takes records from TznlCsvParser; both hand their rows to a RowBuilder. Both open a BuildScope
 * before they touch the file, so beginBuild and endBuild frame the whole reading. Each line goes
 * to checkLine before it becomes a row, and a true answer ends the reading with false, leaving the
 * rows added so far in place. Filtering and sorting work on order() afterwards.
 */
#include "TargetList.h"

#include "Error.h"
#include "znlCsvParser.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace quenwick {

namespace {

constexpr char RowDelimiter = ';';
constexpr std::size_t RowFields = 6;    // a row of exactly this many fields has no detail column
constexpr std::size_t DetailColumn = 8; // read as soon as a row has more than RowFields fields
constexpr std::size_t ReadColumns = DetailColumn + 1;

// Decimal digits after optional blanks and an optional sign, in the 32-bit range.
std::optional<qint32> parseId(std::string_view s) {
    // "  -12" gives -12, while "7 " and "- 7" give nothing: blanks are skipped at the front alone.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // An empty text, blanks alone or a bare sign has no digits and is no id.
    if (i == s.size())
        return std::nullopt;
    // The digits are gathered as a positive number, so the limit is a magnitude: 2147483648 after
    // a minus sign, 2147483647 otherwise.
    const qint64 limit =
        negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value stays below about ten times the limit and a digit
        // string of any length cannot overflow 64 bits.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

// Shortens file content for an error message; the limit counts bytes, not characters.
QString shown(std::string_view bytes) {
    constexpr std::size_t MaxShown = 40;
    const std::string_view cut = bytes.substr(0, MaxShown);
    return QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())) +
           (bytes.size() > MaxShown ? QStringLiteral("...") : QString());
}

// Turns rows into targets; both readers feed it, so they cannot differ in what a row means.
class RowBuilder {
public:
    RowBuilder(Targets& targets, const QString& path) : targets_(targets), path_(path) {}

    // `field(i)` gives column i for i < min(count, ReadColumns).
    template <class Field> void row(qsizetype lineNo, std::size_t count, Field&& field) {
        if (count == 0)
            throw Error(QStringLiteral("Line %1 of \"%2\" is empty; a target row was expected.")
                            .arg(lineNo)
                            .arg(path_));
        // The id is tested before the field count, so a row that fails both is reported for its
        // id.
        const std::optional<qint32> id = parseId(field(0));
        if (!id)
            throw Error(QStringLiteral("Line %1 of \"%2\": \"%3\" is not a target id.")
                            .arg(lineNo)
                            .arg(path_, shown(field(0))));
        // Six fields pass, as do nine or more. Seven or eight are refused because the detail
        // column would be expected but is not there.
        if (count < RowFields || (count > RowFields && count < ReadColumns))
            throw Error(QStringLiteral("Line %1 of \"%2\" has %3 fields; a target row has %4 or at least %5.")
                            .arg(lineNo)
                            .arg(path_)
                            .arg(count)
                            .arg(RowFields)
                            .arg(ReadColumns));
        // Consecutive rows with one id are locations of one target. Only the row before is
        // compared, so ids 5, 5, 7, 5 call addTarget three times. The flag is needed because
        // previous_ starts at 0, which is itself a valid id.
        if (!havePrevious_ || *id != previous_) {
            previous_ = *id;
            havePrevious_ = true;
            targets_.addTarget(*id, field(1));
        }
        targets_.addLocationLine(field(2), field(5),
                                 count > RowFields ? field(DetailColumn) : std::string_view());
    }

private:
    Targets& targets_;
    // A reference, so the caller's path must outlive the builder.
    const QString& path_;
    bool havePrevious_ = false;
    qint32 previous_ = 0;
};

// Makes the targets read so far visible on every way out, an error included.
class BuildScope {
public:
    explicit BuildScope(Targets& targets) : targets_(targets) { targets_.beginBuild(); }
    ~BuildScope() { targets_.endBuild(); }
    // A copy would call endBuild a second time for a single beginBuild.
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    Targets& targets_;
};

// Scratch space reused from one reading to the next: fresh memory is slow to touch.
struct Scratch {
    std::string line;
    std::string field;
    // Owns the text of fields from a quoted line, one string per column, because the row itself
    // holds nothing but views.
    std::array<std::string, ReadColumns> quoted;
};

bool readRows(std::string_view data, const QString& path, Targets& targets,
              const ResponseLineCheck& checkLine) {
    thread_local Scratch scratch;
    RowBuilder rows(targets, path);

    const char* p = data.data();
    const char* end = p + data.size();
    // The data ends at the first end-of-file character; whatever follows it is ignored.
    if (const void* mark = std::memchr(p, csv::EndOfFile, data.size()))
        end = static_cast<const char*>(mark);

    std::array<std::string_view, ReadColumns> fields;
    qsizetype lineNo = 0;
    while (p < end) {
        const auto* lf =
            static_cast<const char*>(std::memchr(p, csv::LineFeed, static_cast<std::size_t>(end - p)));
        const char* lineEnd = lf ? lf : end;
        std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
        // A last line without a line feed is still read, and a line feed at the very end does not
        // start another, empty line.
        p = lf ? lf + 1 : end;
        ++lineNo;

        // Every carriage return is either part of CR LF or dropped, so a line is its bytes
        // up to the line feed without any CR.
        if (std::memchr(line.data(), csv::CarriageReturn, line.size())) {
            scratch.line.clear();
            for (const char c : line)
                if (c != csv::CarriageReturn)
                    scratch.line.push_back(c);
            line = scratch.line;
        }

        // Runs before the line is split or found empty, so the check sees blank lines too, and
        // sees them without carriage returns.
        if (checkLine(line))
            return false;

        std::size_t count = 0;
        if (line.empty()) {
            // no field at all
        } else if (!std::memchr(line.data(), csv::Quote, line.size())) {
            // Without quotes the state machine reduces to a plain split.
            std::size_t start = 0;
            // Each delimiter closes a field and the end of the line closes the last, so "1;a;" has
            // three fields, the third empty.
            for (;;) {
                const auto* d = static_cast<const char*>(
                    std::memchr(line.data() + start, RowDelimiter, line.size() - start));
                const std::size_t stop = d ? static_cast<std::size_t>(d - line.data()) : line.size();
                // Columns past the ninth are counted but not kept: the row check needs their
                // number, not their text.
                if (count < ReadColumns)
                    fields[count] = line.substr(start, stop - start);
                ++count;
                if (!d)
                    break;
                start = stop + 1;
            }
        } else {
            csv::splitLine(line, RowDelimiter, scratch.field, [&](std::string_view f) {
                if (count < ReadColumns) {
                    // Copied into this column's own string, so that the view in fields does not
                    // depend on the splitter's scratch buffer.
                    scratch.quoted[count].assign(f);
                    fields[count] = scratch.quoted[count];
                }
                ++count;
            });
        }
        // Views left over from an earlier, longer line may remain in fields; the builder does not
        // reach them because it stays below count.
        rows.row(lineNo, count, [&fields](std::size_t i) { return fields[i]; });
    }
    return true;
}

// Sorts the pointers in place by partitioning around a middle element. Targets that compare equal
// may change places.
template <class Compare> void quickSort(std::vector<TTarget*>& v, Compare compare) {
    if (v.empty())
        return;
    // The two halves of a partition are disjoint, so the order in which they are sorted does not
    // change the result; an explicit stack keeps adversarial input from exhausting the call stack.
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pending{{0, std::ptrdiff_t(v.size()) - 1}};
    while (!pending.empty()) {
        auto [left, right] = pending.back();
        pending.pop_back();
        for (;;) {
            std::ptrdiff_t i = left;
            std::ptrdiff_t j = right;
            // The pointer is copied, so the pivot stays the same target when a swap moves it to
            // another slot.
            const TTarget* pivot = v[std::size_t((left + right) / 2)];
            do {
                // Neither scan tests the bounds: the pivot stops the first pass, and swapped
                // elements stop later ones. This relies on compare giving consistent answers.
                while (compare(v[std::size_t(i)], pivot) < 0)
                    ++i;
                while (compare(v[std::size_t(j)], pivot) > 0)
                    --j;
                if (i <= j) {
                    std::swap(v[std::size_t(i)], v[std::size_t(j)]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Now left..j holds nothing above the pivot and i..right nothing below it. The left
            // part waits on the stack while the loop goes on with the right. For 3, 1, 2 the pivot
            // is 1: the swap gives 1, 3, 2, the left part has one element, and 3, 2 is sorted
            // next.
            if (left < j)
                pending.emplace_back(left, j);
            left = i;
            if (i >= right)
                break;
        }
    }
}

} // namespace

bool ReadTargets(const QString& path, Targets& targets, const ResponseLineCheck& checkLine) {
    // Opened first, so a file that cannot be opened still passes through endBuild.
    BuildScope scope(targets);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileOpenError(path, file.errorString());
    const qint64 size = file.size();
    if (size > 0) {
        if (uchar* mapped = file.map(0, size)) {
            const bool whole =
                readRows(std::string_view(reinterpret_cast<const char*>(mapped), std::size_t(size)), path,
                         targets, checkLine);
            // An error thrown by readRows skips this line; the QFile destructor then releases the
            // mapping.
            file.unmap(mapped);
            return whole;
        }
    }
    // Not mappable (empty, or not a plain file): read it whole.
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error state has to tell a short
    // result from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read the file \"%1\": %2").arg(path, file.errorString()));
    return readRows(std::string_view(bytes.constData(), std::size_t(bytes.size())), path, targets, checkLine);
}

bool ReadTargetsByRecords(const QString& path, Targets& targets, const ResponseLineCheck& checkLine) {
    BuildScope scope(targets);
    RowBuilder rows(targets, path);
    TznlCsvParser reader;
    reader.Delimiter = RowDelimiter;
    reader.Open(path);
    // Counts the records the reader delivers; error messages give it as the line number.
    qsizetype lineNo = 0;
    while (reader.Next()) {
        ++lineNo;
        if (checkLine(reader.Line))
            return false;
        rows.row(lineNo, reader.Fields.size(),
                 [&reader](std::size_t i) { return std::string_view(reader.Fields[i]); });
    }
    return true;
}

// Erases from order() the pointers whose status the chosen view does not show. Any value outside 1
// to 6 keeps everything.
void FilterTargets(Targets& targets, qint32 show) {
    const auto keep = [show](qint32 status) {
        switch (show) {
        case 1:
            return status != StatusSuspended;
        case 2:
            return status == StatusDown;
        case 3:
            return status == StatusOk;
        case 4:
            return status == StatusSuspended;
        case 5:
            return status == StatusWarning;
        case 6:
            return status == StatusDown || status == StatusWarning;
        default:
            return true;
        }
    };
    std::erase_if(targets.order(), [&keep](const TTarget* t) { return !keep(t->Status); });
}

// 0 sorts by label and 1 by status; any other value leaves the order as it is.
void SortTargets(Targets& targets, qint32 sort) {
    if (sort == 0)
        quickSort(targets.order(), CompareByLabel);
    else if (sort == 1)
        quickSort(targets.order(), CompareByStatus);
}

// Compares bytes with ASCII letters folded to upper case, so "web" equals "WEB". Other bytes are
// compared unsigned and unfolded, which puts UTF-8 letters outside ASCII after the ASCII ones.
int CompareByLabel(const TTarget* a, const TTarget* b) {
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
    };
    const std::string_view x = a->Label;
    const std::string_view y = b->Label;
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t k = 0; k < n; ++k) {
        const int diff = int(fold(x[k])) - int(fold(y[k]));
        if (diff != 0)
            return diff;
    }
    // With a common beginning the shorter label comes first: "db" before "db2".
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// Ascending by the numeric status value; quickSort looks at nothing but the sign.
int CompareByStatus(const TTarget* a, const TTarget* b) {
    return a->Status - b->Status;
}

} // namespace quenwick
