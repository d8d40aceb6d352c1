#include "client/core/TargetList.h"

#include "client/core/znlCsvParser.h"
#include "common/Error.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quenwick {

namespace {

constexpr char RowDelimiter = ';';
constexpr std::size_t RowFields = 6;    // a row of exactly this many fields has no detail column
constexpr std::size_t DetailColumn = 8; // read as soon as a row has more than RowFields fields
constexpr std::size_t ReadColumns = DetailColumn + 1;

// Decimal digits after optional blanks and an optional sign, in the 32-bit range.
std::optional<qint32> parseId(std::string_view s) {
    // Most ids are a few plain digits: no blanks, no sign, no chance of overflow.
    if (!s.empty() && s.size() <= 9) {
        qint32 value = 0;
        std::size_t k = 0;
        for (; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k)
            value = value * 10 + (s[k] - '0');
        if (k == s.size())
            return value;
    }
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return std::nullopt;
    const qint64 limit =
        negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<qint32>(negative ? -value : value);
}

QString shown(std::string_view bytes) {
    constexpr std::size_t MaxShown = 40;
    const std::string_view cut = bytes.substr(0, MaxShown);
    return QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())) +
           (bytes.size() > MaxShown ? QStringLiteral("...") : QString());
}

// Byte by byte: for the few bytes of an id, a call to memcmp costs more than the comparing.
inline bool sameShortText(std::string_view text, const char* kept, std::size_t keptSize) {
    if (text.size() != keptSize)
        return false;
    for (std::size_t i = 0; i < keptSize; ++i)
        if (text[i] != kept[i])
            return false;
    return true;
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
        const std::string_view idText = field(0);
        std::optional<qint32> id;
        // A target's rows follow each other with the same id text: only a new text is parsed.
        if (previousTextKept_ && sameShortText(idText, previousText_.data(), previousTextSize_)) {
            id = previous_;
        } else {
            id = parseId(idText);
            if (!id)
                throw Error(QStringLiteral("Line %1 of \"%2\": \"%3\" is not a target id.")
                                .arg(lineNo)
                                .arg(path_, shown(idText)));
            // A text too long to keep is parsed again on the next row.
            previousTextKept_ = idText.size() <= previousText_.size();
            previousTextSize_ = previousTextKept_ ? idText.size() : 0;
            std::memcpy(previousText_.data(), idText.data(), previousTextSize_);
        }
        if (count < RowFields || (count > RowFields && count < ReadColumns))
            throw Error(QStringLiteral("Line %1 of \"%2\" has %3 fields; a target row has %4 or at least %5.")
                            .arg(lineNo)
                            .arg(path_)
                            .arg(count)
                            .arg(RowFields)
                            .arg(ReadColumns));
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
    const QString& path_;
    bool havePrevious_ = false;
    qint32 previous_ = 0;
    std::array<char, 16> previousText_{}; // the text previous_ was read from, if kept
    std::size_t previousTextSize_ = 0;
    bool previousTextKept_ = false;
};

// Makes the targets read so far visible on every way out, an error included.
class BuildScope {
public:
    BuildScope(Targets& targets, std::size_t answerBytes) : targets_(targets) {
        targets_.beginBuild(answerBytes);
    }
    ~BuildScope() {
        // Finishing allocates; a failure here must not end the program while an error unwinds.
        try {
            targets_.endBuild();
        } catch (...) {
            targets_.clear();
        }
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    Targets& targets_;
};

// Scratch space reused from one reading to the next: fresh memory is slow to touch.
struct Scratch {
    std::vector<char> chunk;
    std::string line;
    std::string field;
    std::array<std::string, ReadColumns> quoted;
};

Scratch& scratchSpace() {
    thread_local Scratch scratch;
    return scratch;
}

// Where one line ends and where its first delimiters stand; CR and quote bytes send the line
// to the general splitter.
struct LineScan {
    std::size_t end = 0;  // position of the line feed, or of the end of the data
    std::size_t next = 0; // where the next line starts
    std::size_t delimiters = 0;
    std::array<std::size_t, ReadColumns> at; // only the first `delimiters` are set
    bool quote = false;
    bool endMark = false;  // the line ends at a Ctrl-Z, and so does the data
    bool complete = false; // ended by a line feed or a Ctrl-Z
    std::size_t crs = 0;
    std::size_t lastCr = 0;
};

inline void noteByte(LineScan& scan, char c, std::size_t pos) {
    if (c == RowDelimiter) {
        if (scan.delimiters < ReadColumns)
            scan.at[scan.delimiters] = pos;
        ++scan.delimiters;
    } else if (c == csv::Quote) {
        scan.quote = true;
    } else if (c == csv::EndOfFile) {
        scan.endMark = true;
    } else {
        ++scan.crs;
        scan.lastCr = pos;
    }
}

// Scans from `start` to the next line feed, 16 bytes at a time where the data allows.
void scanLine(LineScan& scan, const char* data, std::size_t start, std::size_t size) {
    scan.delimiters = 0;
    scan.quote = scan.endMark = scan.complete = false;
    scan.crs = scan.lastCr = 0;
    std::size_t i = start;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8(csv::LineFeed);
    const __m128i cr = _mm_set1_epi8(csv::CarriageReturn);
    const __m128i quote = _mm_set1_epi8(csv::Quote);
    const __m128i delimiter = _mm_set1_epi8(RowDelimiter);
    const __m128i endMark = _mm_set1_epi8(csv::EndOfFile);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto lineEnds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        const unsigned firstEnd = lineEnds & (0u - lineEnds);
        const unsigned before = firstEnd ? firstEnd - 1 : 0xFFFFu;
        unsigned delimiters = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, delimiter))) & before;
        unsigned others = unsigned(_mm_movemask_epi8(_mm_or_si128(
                              _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, quote)),
                              _mm_cmpeq_epi8(block, endMark)))) &
                          before;
        // The CR of a CR LF line end is no reason to look at each byte: the service ends its
        // lines so.
        if (others != 0 && others == (firstEnd >> 1) &&
            data[i + unsigned(__builtin_ctz(others))] == csv::CarriageReturn) {
            ++scan.crs;
            scan.lastCr = i + unsigned(__builtin_ctz(others));
            others = 0;
        }
        if (others == 0) {
            // The common block: delimiters and perhaps the line end, no branch on each byte's kind.
            for (; delimiters != 0; delimiters &= delimiters - 1) {
                if (scan.delimiters < ReadColumns)
                    scan.at[scan.delimiters] = i + unsigned(__builtin_ctz(delimiters));
                ++scan.delimiters;
            }
            if (firstEnd) {
                scan.end = i + unsigned(__builtin_ctz(firstEnd));
                scan.next = scan.end + 1;
                scan.complete = true;
                return;
            }
            continue;
        }
        for (unsigned mask = delimiters | others | firstEnd; mask != 0; mask &= mask - 1) {
            const std::size_t pos = i + unsigned(__builtin_ctz(mask));
            if (data[pos] == csv::LineFeed) {
                scan.end = pos;
                scan.next = pos + 1;
                scan.complete = true;
                return;
            }
            noteByte(scan, data[pos], pos);
            if (scan.endMark) {
                scan.end = scan.next = pos;
                scan.complete = true;
                return;
            }
        }
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (c == csv::LineFeed) {
            scan.end = i;
            scan.next = i + 1;
            scan.complete = true;
            return;
        }
        if (c == RowDelimiter || c == csv::CarriageReturn || c == csv::Quote || c == csv::EndOfFile)
            noteByte(scan, c, i);
        if (scan.endMark) {
            scan.end = scan.next = i;
            scan.complete = true;
            return;
        }
    }
    scan.end = scan.next = size;
}

enum class Outcome { NeedMore, Answer, Finished };

// Reads rows from the data handed to it piece by piece.
class RowStream {
public:
    RowStream(Targets& targets, const QString& path, const ResponseLineCheck& checkLine)
        : rows_(targets, path), path_(path), checkLine_(checkLine) {}

    // Reads the complete lines at the start of `data`, and all of it when `final`;
    // `consumed` tells how many bytes were used.
    Outcome feed(std::string_view data, bool final, std::size_t& consumed);

private:
    // False only where the check's place finder rules out every answer word in [start, end).
    // One finding serves every line before the place it found.
    bool mayHoldAnswer(std::string_view data, std::size_t start, std::size_t end) {
        const ResponseLineCheck::PlaceFinder places = checkLine_.places();
        if (!places)
            return true;
        if (!placeKnown_ || place_ < start) {
            place_ = places(data, start);
            placeKnown_ = true;
        }
        return place_ < end;
    }

    RowBuilder rows_;
    const QString& path_;
    const ResponseLineCheck& checkLine_;
    qsizetype lineNo_ = 0;
    bool placeKnown_ = false; // place_ was found in this feed's data
    std::size_t place_ = 0;
    std::array<std::string_view, ReadColumns> fields_;
    LineScan scan_;
};

Outcome RowStream::feed(std::string_view data, bool final, std::size_t& consumed) {
    Scratch& scratch = scratchSpace();
    placeKnown_ = false; // the data moved since the last piece
    auto& fields = fields_;
    LineScan& scan = scan_;
    const std::size_t size = data.size();
    const char* base = data.data();
    for (std::size_t start = 0; start < size;) {
        scanLine(scan, base, start, size);
        // A line's length counts its text as read, without carriage returns; an endless one fails
        // as soon as it passes the limit, before it fills memory.
        if (scan.end - start - scan.crs > csv::MaxLineBytes)
            throw lineTooLongError(path_, lineNo_ + 1);
        if (!scan.complete && !final) {
            consumed = start;
            return Outcome::NeedMore;
        }
        if (scan.endMark && scan.end == start)
            return Outcome::Finished; // nothing after a Ctrl-Z is read
        // A CR right before the line end (CR LF, or a last CR of the data) is simply dropped.
        const bool crAtEnd = scan.crs == 1 && scan.lastCr + 1 == scan.end;
        const std::size_t end = crAtEnd ? scan.end - 1 : scan.end;
        std::string_view line(base + start, end - start);
        ++lineNo_;
        std::size_t count = 0;
        if (!scan.quote && (scan.crs == 0 || crAtEnd)) {
            if (mayHoldAnswer(data, start, end) && checkLine_(line))
                return Outcome::Answer;
            // Without CR or quotes the state machine reduces to a plain split.
            if (!line.empty()) {
                count = scan.delimiters + 1;
                std::size_t from = start;
                const std::size_t known = std::min(count, ReadColumns);
                for (std::size_t f = 0; f < known; ++f) {
                    const std::size_t to = f < scan.delimiters ? scan.at[f] : end;
                    fields[f] = std::string_view(base + from, to - from);
                    from = to + 1;
                }
            }
        } else {
            // Every carriage return is either part of CR LF or dropped, so the line is its
            // bytes up to the line feed without any CR.
            if (scan.crs > 0) {
                scratch.line.clear();
                for (const char c : line)
                    if (c != csv::CarriageReturn)
                        scratch.line.push_back(c);
                line = scratch.line;
            }
            // A line without inner carriage returns is checked as it stands in the data.
            const bool asInData = scan.crs == 0 || crAtEnd;
            if ((!asInData || mayHoldAnswer(data, start, end)) && checkLine_(line))
                return Outcome::Answer;
            csv::splitLine(line, RowDelimiter, scratch.field, [&](std::string_view f) {
                if (count < ReadColumns) {
                    scratch.quoted[count].assign(f);
                    fields[count] = scratch.quoted[count];
                }
                ++count;
            });
        }
        rows_.row(lineNo_, count, [&fields](std::size_t i) { return fields[i]; });
        if (scan.endMark)
            return Outcome::Finished;
        start = scan.next;
    }
    consumed = size;
    return final ? Outcome::Finished : Outcome::NeedMore;
}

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
            const TTarget* pivot = v[std::size_t((left + right) / 2)];
            do {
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
    // The piece's buffer stays between readings (it is resident while the program idles):
    // a quarter of a megabyte reads as fast as larger ones and still fits the processor's cache.
    return detail::readTargetsInPieces(path, targets, checkLine, std::size_t(256) << 10);
}

namespace detail {

bool readTargetsInPieces(const QString& path, Targets& targets, const ResponseLineCheck& checkLine,
                         std::size_t pieceSize) {
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        targets.clear();
        throw fileOpenError(path, file.errorString());
    }
    BuildScope scope(targets, std::size_t(std::max<qint64>(file.size(), 0)));
    // The buffer is kept from one reading to the next, so no fresh memory is touched; it grows
    // while a line does not fit.
    std::vector<char>& buffer = scratchSpace().chunk;
    RowStream stream(targets, path, checkLine);
    std::size_t have = 0;
    for (;;) {
        if (buffer.size() < have + pieceSize)
            buffer.resize(have + pieceSize);
        const qint64 got = file.read(buffer.data() + have, qint64(pieceSize));
        if (got < 0)
            throw fileReadError(path, file.errorString());
        have += std::size_t(got);
        std::size_t used = 0;
        switch (stream.feed(std::string_view(buffer.data(), have), got == 0, used)) {
        case Outcome::Answer:
            return false;
        case Outcome::Finished:
            return true;
        case Outcome::NeedMore:
            break;
        }
        std::memmove(buffer.data(), buffer.data() + used, have - used);
        have -= used;
        // A line longer than the piece is scanned again from its start with each piece: larger
        // pieces keep that to a few passes, not one a piece.
        if (used == 0)
            pieceSize *= 2;
    }
}

} // namespace detail

bool readTargetsByRecords(const QString& path, Targets& targets, const ResponseLineCheck& checkLine) {
    BuildScope scope(targets, std::size_t(std::max<qint64>(QFileInfo(path).size(), 0)));
    RowBuilder rows(targets, path);
    TznlCsvParser reader;
    reader.Delimiter = RowDelimiter;
    reader.Open(path);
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

void SortTargets(Targets& targets, qint32 sort) {
    if (sort == 0)
        quickSort(targets.order(), CompareByLabel);
    else if (sort == 1)
        // Stable, and ties go by label and ID: equal statuses keep their places from poll to poll.
        std::stable_sort(targets.order().begin(), targets.order().end(),
                         [](const TTarget* a, const TTarget* b) { return CompareByStatus(a, b) < 0; });
}

int CompareByLabel(const TTarget* a, const TTarget* b) {
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'a' && u <= 'z' ? u - ('a' - 'A') : u;
    };
    const std::string_view x = a->Label;
    const std::string_view y = b->Label;
    const std::size_t n = std::min(x.size(), y.size());
    std::size_t k = 0;
    for (;;) {
        // Equal bytes are equal after folding too: skip them eight at a time.
        while (k + 8 <= n && std::memcmp(x.data() + k, y.data() + k, 8) == 0)
            k += 8;
        while (k < n && x[k] == y[k])
            ++k;
        if (k == n)
            break;
        const int diff = int(fold(x[k])) - int(fold(y[k]));
        if (diff != 0)
            return diff;
        ++k;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

int CompareByStatus(const TTarget* a, const TTarget* b) {
    if (a->Status != b->Status)
        return a->Status < b->Status ? -1 : 1;
    if (const int byLabel = CompareByLabel(a, b))
        return byLabel;
    return a->Id < b->Id ? -1 : (a->Id > b->Id ? 1 : 0);
}

} // namespace quenwick
