#include "client/core/StatusRequest.h"

#include "client/core/StatusMessages.h"

#include <QRandomGenerator>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quenwick {

namespace {

constexpr std::string_view AnswerWords[] = {"username", "key", "not specified", "targets found", "Error"};

bool mayHoldWordOneByOne(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        switch (line[i]) {
        case 'u':
        case 'k':
        case 'n':
        case 't':
        case 'E':
            for (const std::string_view word : AnswerWords)
                if (line.substr(i).starts_with(word))
                    return true;
            break;
        default:
            break;
        }
    }
    return false;
}

#ifdef __SSE2__
// The 16 places starting at `p` where a word may begin: its first byte at the place and its last
// byte `lastAt` further on. Reads p[0] to p[lastAt + 15].
inline __m128i placesOf(const char* p, char first, int lastAt, char last) {
    const auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    return _mm_and_si128(_mm_cmpeq_epi8(load(p), _mm_set1_epi8(first)),
                         _mm_cmpeq_epi8(load(p + lastAt), _mm_set1_epi8(last)));
}

inline bool any(__m128i m) {
    return _mm_movemask_epi8(m) != 0;
}

// Any of the words at the 16 places starting at `p`. Reads p[0] to p[27].
inline bool blockMayHoldWord(const char* p) {
    __m128i m = placesOf(p, 'u', 7, 'e');                  // username
    m = _mm_or_si128(m, placesOf(p, 'k', 2, 'y'));         // key
    m = _mm_or_si128(m, placesOf(p, 'n', 12, 'd'));        // not specified
    m = _mm_or_si128(m, placesOf(p, 't', 12, 'd'));        // targets found
    return any(_mm_or_si128(m, placesOf(p, 'E', 4, 'r'))); // Error
}
#endif

// A quick test without false negatives: most data lines hold none of the words.
bool mayHoldWord(std::string_view line) {
#ifdef __SSE2__
    constexpr std::size_t Block = 16;
    constexpr std::size_t Reach = 12 + Block; // bytes a block reads
    const std::size_t n = line.size();
    if (n < Reach)
        return mayHoldWordOneByOne(line);
    for (std::size_t i = 0; i + Reach <= n; i += Block)
        if (blockMayHoldWord(line.data() + i))
            return true;
    // The last places, in blocks that end with the line: a block of every word for the places
    // up to n - 13, then of the shorter words for the places the longer ones cannot start at.
    const char* end = line.data() + n;
    return blockMayHoldWord(end - Reach) || any(placesOf(end - 23, 'u', 7, 'e')) ||
           any(placesOf(end - 20, 'E', 4, 'r')) || any(placesOf(end - 18, 'k', 2, 'y'));
#else
    return mayHoldWordOneByOne(line);
#endif
}

} // namespace

std::size_t nextAnswerWordPlace(std::string_view text, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t i = std::min(from, n);
#ifdef __SSE2__
    constexpr std::size_t Block = 16;
    constexpr std::size_t Reach = 12 + Block;
    for (; i + Reach <= n; i += Block) {
        const char* p = text.data() + i;
        __m128i m = placesOf(p, 'u', 7, 'e');
        m = _mm_or_si128(m, placesOf(p, 'k', 2, 'y'));
        m = _mm_or_si128(m, placesOf(p, 'n', 12, 'd'));
        m = _mm_or_si128(m, placesOf(p, 't', 12, 'd'));
        m = _mm_or_si128(m, placesOf(p, 'E', 4, 'r'));
        if (const auto found = unsigned(_mm_movemask_epi8(m)))
            return i + unsigned(__builtin_ctz(found));
    }
#endif
    for (; i < n; ++i)
        for (const std::string_view word : AnswerWords)
            if (text[i] == word.front() && n - i >= word.size() && text[i + word.size() - 1] == word.back())
                return i;
    return n;
}

std::optional<int> CheckResponseLine(std::string_view line) {
    if (!mayHoldWord(line))
        return std::nullopt;
    const auto holds = [line](std::size_t word) {
        return line.find(AnswerWords[word]) != std::string_view::npos;
    };
    if (holds(0))
        return MsgWrongUsername;
    if (holds(1))
        return MsgWrongKey;
    if (holds(2) || holds(3))
        return MsgNoTargets;
    if (holds(4))
        return MsgServiceError;
    return std::nullopt;
}

QUrl statusRequestUrl(const QString& statusBase, const QString& userName, const QString& key, int rand) {
    const QByteArray url = statusBase.toUtf8() +
                           "/textserver.php?format=csv&target=all&location=all&method=getStatus&showids=1" +
                           "&username=" + QUrl::toPercentEncoding(userName) +
                           "&key=" + QUrl::toPercentEncoding(key) + "&showsuspended=1" +
                           "&rand=" + QByteArray::number(rand);
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

int drawRequestRand() {
    return static_cast<int>(QRandomGenerator::global()->bounded(10000));
}

} // namespace quenwick
