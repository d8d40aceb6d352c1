#pragma once

#include "client/core/StatusMessages.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quenwick {

// Watches the polls themselves: a failure that lasts two polls in a row, or half an hour, is told
// once, and the first good poll after it says so. A single failed poll stays quiet; networks blink.
class MonitorHealth {
public:
    static constexpr int failedPollsToTell = 2;
    static constexpr qint64 failedSecondsToTell = 30 * 60;

    // A poll failed at `now` for `reason` (in words): the text to announce, once per failure.
    std::optional<QString> failed(const QString& reason, const QDateTime& now);
    // A poll got its answer: the text to announce when a failure had been told.
    std::optional<QString> succeeded();
    // Polling stopped by the user's choice: what was failing is forgotten without a word.
    void reset();

    bool failing() const { return failedPolls_ > 0; }
    // The announced failure's text while it lasts; empty before it is told.
    const QString& toldText() const { return told_; }

private:
    int failedPolls_ = 0;
    QDateTime firstFailure_;
    QString told_;
};

// The service's answers that tell the poll failed (a wrong user name or key, its own error), in
// words; none for any other message.
std::optional<QString> failureOfAnswer(MessageCode code);

// A transfer's failure reason (the download helper's words) as the user reads it: "connection
// refused", "no answer within 20 s", "the service answered 503 Service Unavailable"; a reason
// of no known kind as it stands.
QString failureInWords(const QString& transferReason);

} // namespace quenwick
