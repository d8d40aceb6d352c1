#include "StatusRequest.h"

#include "StatusMessages.h"

#include <QRandomGenerator>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quenwick {

namespace {

#ifdef __SSE2__
// True when some position of the 16 starting at `p` may begin one of the answer words: its first
// and its last byte match. Reads p[0] to p[27].
inline bool blockMayHoldWord(const char* p) {
    const auto at = [p](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)); };
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i first = at(0);
    const __m128i twelve = at(12);
    __m128i m = _mm_and_si128(is(first, 'u'), is(at(7), 'e'));           // username
    m = _mm_or_si128(m, _mm_and_si128(is(first, 'k'), is(at(2), 'y')));  // key
    m = _mm_or_si128(m, _mm_and_si128(is(first, 'n'), is(twelve, 'd'))); // not specified
    m = _mm_or_si128(m, _mm_and_si128(is(first, 't'), is(twelve, 'd'))); // targets found
    m = _mm_or_si128(m, _mm_and_si128(is(first, 'E'), is(at(4), 'r')));  // Error
    return _mm_movemask_epi8(m) != 0;
}
#endif

// A quick test without false negatives: most data lines hold none of the words.
bool mayHoldWord(std::string_view line) {
#ifdef __SSE2__
    constexpr std::size_t Block = 16;
    constexpr std::size_t Reach = 12 + Block; // bytes a block reads
    std::size_t i = 0;
    for (; i + Reach <= line.size(); i += Block)
        if (blockMayHoldWord(line.data() + i))
            return true;
    // The rest, zero-padded so the loads stay inside the buffer.
    alignas(16) char tail[2 * Block + Reach] = {};
    const std::size_t rest = line.size() - i;
    std::memcpy(tail, line.data() + i, rest);
    for (std::size_t j = 0; j < rest; j += Block)
        if (blockMayHoldWord(tail + j))
            return true;
    return false;
#else
    (void)line;
    return true;
#endif
}

} // namespace

std::optional<int> CheckResponseLine(std::string_view line) {
    if (!mayHoldWord(line))
        return std::nullopt;
    const auto holds = [line](std::string_view word) { return line.find(word) != std::string_view::npos; };
    if (holds("username"))
        return MsgWrongUsername;
    if (holds("key"))
        return MsgWrongKey;
    if (holds("not specified") || holds("targets found"))
        return MsgNoTargets;
    if (holds("Error"))
        return MsgServiceError;
    return std::nullopt;
}

QUrl StatusRequestUrl(const QString& statusBase, const QString& userName, const QString& key, int rand) {
    const QByteArray url = statusBase.toUtf8() +
                           "/textserver.php?format=csv&target=all&location=all&method=getStatus&showids=1" +
                           "&username=" + QUrl::toPercentEncoding(userName) +
                           "&key=" + QUrl::toPercentEncoding(key) + "&showsuspended=1" +
                           "&rand=" + QByteArray::number(rand);
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

int DrawRequestRand() {
    return static_cast<int>(QRandomGenerator::global()->bounded(10000));
}

} // namespace quenwick
