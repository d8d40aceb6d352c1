#include "client/core/SpeechQueue.h"

#include "client/core/Texts.h"

#include <QLoggingCategory>
#include <utility>

namespace quenwick {

namespace {
Q_LOGGING_CATEGORY(speechLog, "quenwick.alerts")
}

SpeechQueue::SpeechQueue(SpeechOutputFactory makeOutput, QObject* parent)
    : QObject(parent), makeOutput_(std::move(makeOutput)) {}

SpeechQueue::~SpeechQueue() = default;

void SpeechQueue::say(const QString& text) {
    if (speaking_) {
        waiting_ = text;
        return;
    }
    speakNow(text);
}

void SpeechQueue::speakNow(const QString& text) {
    if (!output_) {
        output_ = makeOutput_();
        if (!output_)
            return;
        connect(output_.get(), &SpeechOutput::finished, this, &SpeechQueue::onFinished);
        connect(output_.get(), &SpeechOutput::failed, this, &SpeechQueue::onFailed);
    }
    speaking_ = true;
    output_->say(text);
}

void SpeechQueue::onFinished() {
    speaking_ = false;
    next();
}

void SpeechQueue::onFailed(const QString& message) {
    speaking_ = false;
    qCWarning(speechLog).noquote() << "Speech failed:" << message;
    if (!std::exchange(told_, true))
        emit unavailable(texts::speechUnavailable(message));
    next();
}

void SpeechQueue::next() {
    if (speaking_ || !waiting_)
        return;
    const QString text = *std::exchange(waiting_, std::nullopt);
    speakNow(text);
}

} // namespace quenwick
