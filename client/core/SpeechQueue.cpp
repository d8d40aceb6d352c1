#include "client/core/SpeechQueue.h"

#include "client/core/Texts.h"
#include "common/LogCategories.h"

#include <QLoggingCategory>
#include <utility>

namespace quenwick {

namespace {}

SpeechQueue::SpeechQueue(SpeechOutputFactory makeOutput, QObject* parent)
    : QObject(parent), makeOutput_(std::move(makeOutput)) {}

SpeechQueue::~SpeechQueue() = default;

void SpeechQueue::say(const QString& text) {
    if (told_)
        return; // speech failed once: the run goes on without it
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
    qCWarning(alertsLog).noquote() << "Speech failed:" << message;
    if (std::exchange(told_, true))
        return;
    // An engine that failed is not asked again: some crash when asked after an error. The run goes
    // on without speech; what waited is dropped.
    waiting_.reset();
    if (output_)
        output_.release()->deleteLater();
    emit unavailable(texts::speechUnavailable(message));
}

void SpeechQueue::next() {
    if (speaking_ || !waiting_)
        return;
    const QString text = *std::exchange(waiting_, std::nullopt);
    speakNow(text);
}

} // namespace quenwick
