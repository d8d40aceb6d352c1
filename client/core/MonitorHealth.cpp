/*
 * Decides when failing polls are worth announcing and puts failure reasons into the user's words.
 * failed() and succeeded() share a count, the time of the first failure and the announced text; a
 * success or reset() clears all three, so the next failure starts afresh. The free functions below
 * keep no such state and only translate answers and transfer errors.
 */
#include "client/core/MonitorHealth.h"

#include "client/core/Texts.h"

#include <QRegularExpression>

namespace quenwick {

std::optional<QString> MonitorHealth::failed(const QString& reason, const QDateTime& now) {
    // Only the first failure of a run sets the time, so the announcement names when the trouble
    // began.
    if (failedPolls_++ == 0)
        firstFailure_ = now;
    // The stored text doubles as the mark that this failure was announced.
    if (!told_.isEmpty())
        return std::nullopt;
    // Quiet only while both limits are unmet: the first failure has count 1 and 0 s elapsed, the
    // second reaches the count and is told.
    if (failedPolls_ < failedPollsToTell && firstFailure_.secsTo(now) < failedSecondsToTell)
        return std::nullopt;
    told_ =
        texts::monitorFailing(firstFailure_.toString(QString::fromLatin1(texts::monitorSinceFormat)), reason);
    return told_;
}

std::optional<QString> MonitorHealth::succeeded() {
    // Read before reset() clears the text it depends on.
    const bool wasTold = !told_.isEmpty();
    reset();
    if (!wasTold)
        return std::nullopt;
    return QString::fromUtf8(texts::monitorBack);
}

void MonitorHealth::reset() {
    failedPolls_ = 0;
    firstFailure_ = {};
    told_.clear();
}

std::optional<QString> failureOfAnswer(MessageCode code) {
    switch (code) {
    case MsgWrongUsername:
        return QString::fromUtf8(texts::failureWrongUsername);
    case MsgWrongKey:
        return QString::fromUtf8(texts::failureWrongKey);
    case MsgServiceError:
        return QString::fromUtf8(texts::failureServiceError);
    default:
        return std::nullopt;
    }
}

QString failureInWords(const QString& transferReason) {
    static const QRegularExpression answered(QStringLiteral("^the server answered (.+)$"));
    static const QRegularExpression stalled(QStringLiteral("^no data arrived for (\\d+) s$"));
    if (const auto m = answered.match(transferReason); m.hasMatch())
        return texts::failureAnswered(m.captured(1));
    // "no data arrived for 20 s" captures "20".
    if (const auto m = stalled.match(transferReason); m.hasMatch())
        return texts::failureNoAnswer(m.captured(1));
    // libcurl's own words for the usual cases.
    const struct {
        const char* says;
        const char* words;
    } known[] = {
        {"Connection refused", texts::failureRefused},
        {"Could not resolve host", texts::failureUnknownHost},
        {"SSL certificate", texts::failureCertificate},
        {"certificate verify", texts::failureCertificate},
    };
    for (const auto& k : known) {
        // Matched anywhere in the reason, as libcurl may add details around these words; the first
        // entry found wins.
        if (transferReason.contains(QLatin1String(k.says), Qt::CaseInsensitive))
            return QString::fromUtf8(k.words);
    }
    return transferReason;
}

} // namespace quenwick
