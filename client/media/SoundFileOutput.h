#pragma once

#include "client/core/AlertOutputs.h"

#include <QString>
#include <memory>

class QAudioSink;

namespace quenwick::media {

// Alert sounds decoded by libsndfile into memory and played through the default audio device.
// Far lighter than a media player's pipeline; the sink and the samples go when the sound ends.
// Where there is no audio device the file is still decoded, so a broken file fails the same way
// everywhere.
class SoundFileOutput : public SoundOutput {
    Q_OBJECT
public:
    enum class State { Idle, Playing, Ended, Failed };

    explicit SoundFileOutput(QObject* parent = nullptr);
    ~SoundFileOutput() override;

    void play(const QString& fullPath) override;
    void stop() override;

    State state() const { return state_; }
    // The file last played and its length in milliseconds (0 until it has been decoded).
    const QString& source() const { return source_; }
    qint64 duration() const { return durationMs_; }
    // Whether the sink and the samples are still held.
    bool holdsAudio() const { return sink_ != nullptr; }

private:
    void release();
    void onSinkState();

    QAudioSink* sink_ = nullptr;
    QString source_;
    qint64 durationMs_ = 0;
    State state_ = State::Idle;
};

// The file picker's filter: the types libsndfile reads, and at least the ones desktops ship.
QString soundFileFilter();

} // namespace quenwick::media
