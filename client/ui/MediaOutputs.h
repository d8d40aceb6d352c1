#pragma once

#include "AlertOutputs.h"

#include <QMediaPlayer>
#include <QTimer>
#include <memory>

class QAudioOutput;
class QTextToSpeech;

namespace quenwick {

// Alert sounds through Qt Multimedia on the default audio device. Where there is no audio device
// the file is still opened and decoded, so a broken file fails the same way everywhere.
class MediaSoundOutput : public SoundOutput {
    Q_OBJECT
public:
    explicit MediaSoundOutput(QObject* parent = nullptr);
    ~MediaSoundOutput() override;

    void play(const QString& fullPath) override;
    void stop() override;

    const QMediaPlayer& player() const { return *player_; }

private:
    void fail(const QString& message);

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> audio_;
    QString current_;
    bool failedCurrent_ = false;
};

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

// The factories the program hands to AlertPlayer and SpeechQueue.
SoundOutputFactory mediaSoundOutputFactory();
// The file picker's filter for sounds: every audio format the media layer says it can play, and
// at least MP3, WAV, Ogg (.ogg, .oga) and FLAC, e.g. "Sounds (*.mp3 *.wav ...)".
QString soundFileFilter();
SpeechOutputFactory textToSpeechOutputFactory();

} // namespace quenwick
