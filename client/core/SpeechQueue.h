#pragma once

#include "client/core/AlertOutputs.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace quenwick {

// Speaks alert texts one after the other without holding up the program: a text that arrives
// while another is spoken waits for it; only the latest waiting text is kept. The output is made
// on the first text.
class SpeechQueue : public QObject {
    Q_OBJECT
public:
    explicit SpeechQueue(SpeechOutputFactory makeOutput, QObject* parent = nullptr);
    ~SpeechQueue() override;

    void say(const QString& text);

    bool speaking() const { return speaking_; }
    // The text that waits for the one being spoken, if any.
    std::optional<QString> waiting() const { return waiting_; }
    bool hasOutput() const { return output_ != nullptr; }

signals:
    // Speech failed or no speech engine is there: told once a run, in a way that does not stop
    // the user ("Text-to-speech is not available: <reason>"); the program goes on without speech
    // for the rest of the run.
    void unavailable(const QString& message);

private:
    void speakNow(const QString& text);
    void onFinished();
    void onFailed(const QString& message);
    void next();

    SpeechOutputFactory makeOutput_;
    std::unique_ptr<SpeechOutput> output_;
    bool speaking_ = false;
    std::optional<QString> waiting_;
    bool told_ = false;
};

} // namespace quenwick
