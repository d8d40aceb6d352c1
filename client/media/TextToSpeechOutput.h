#pragma once

#include "client/core/AlertOutputs.h"

#include <QTimer>
#include <memory>

class QTextToSpeech;

namespace quenwick::media {

// Spoken alerts through Qt TextToSpeech with the default engine and voice.
class TextToSpeechOutput : public SpeechOutput {
    Q_OBJECT
public:
    explicit TextToSpeechOutput(QObject* parent = nullptr);
    ~TextToSpeechOutput() override;

    void say(const QString& text) override;

private:
    // Opens a working engine when none is open; the reason when none works.
    QString openEngine();
    void onStateChanged(int state);
    void failLater(const QString& message);
    void finishLater();

    std::unique_ptr<QTextToSpeech> speech_;
    bool speaking_ = false;
    QTimer watchdog_;
};

} // namespace quenwick::media
