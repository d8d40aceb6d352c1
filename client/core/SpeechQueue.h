#pragma once

#include "client/core/AlertOutputs.h"

#include <QObject>
#include <QSet>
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
    // Speech failed or no speech engine is there; each message is shown once, then the program
    // goes on without it.
    void errorToShow(const QString& message);

private:
    void speakNow(const QString& text);
    void onFinished();
    void onFailed(const QString& message);
    void next();

    SpeechOutputFactory makeOutput_;
    std::unique_ptr<SpeechOutput> output_;
    bool speaking_ = false;
    std::optional<QString> waiting_;
    QSet<QString> shown_;
};

} // namespace quenwick
