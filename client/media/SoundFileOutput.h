#pragma once

#include "client/core/AlertOutputs.h"

#include <QIODevice>
#include <QString>
#include <memory>

class QAudioSink;
class QTimer;

namespace quenwick::media {

// A sound file's samples, 16-bit and interleaved, decoded by libsndfile a piece at a time as they
// are read. Whatever the sound's length, it holds one piece and libsndfile's own state, and
// opening it decodes only the first piece.
class SoundFileStream : public QIODevice {
    Q_OBJECT
public:
    // Frames decoded at a time: about a tenth of a second at 44.1 kHz.
    static constexpr qint64 pieceFrames = 4096;

    explicit SoundFileStream(QObject* parent = nullptr);
    ~SoundFileStream() override;

    // Opens the file for reading and decodes its first piece. False when it holds no sound that
    // can be decoded; error() then gives libsndfile's reason.
    bool openFile(const QString& path);

    int sampleRate() const;
    int channelCount() const;
    // The length the file says it has, in frames; only a hint (0 when it does not say): nothing
    // is allocated by it and the sound ends where the decoding does.
    qint64 announcedFrames() const;
    // Frames decoded so far; the sound's length once decodedAll().
    qint64 decodedFrames() const;
    // The last piece has been decoded, or the decoding stopped at a fault (see error()).
    bool decodedAll() const;
    // libsndfile's reason when opening or decoding failed; empty otherwise.
    const QString& error() const;
    // Bytes of samples held: one piece's buffer while open, none after close().
    qint64 heldBytes() const;
    // Decodes the next piece in place of the one held, for a caller that wants no samples (the
    // sound run through without an audio device). False once there is nothing left.
    bool skipPiece();

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    // What is left as far as the file says: the audio sink sizes its first fill from it.
    qint64 bytesAvailable() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool decodePiece();

    struct Private;
    std::unique_ptr<Private> d_;
};

// Alert sounds decoded by libsndfile piece by piece as the default audio device pulls them. Far
// lighter than a media player's pipeline, and a long sound costs no more memory than a short one;
// the sink and the decoder go when the sound ends. Where there is no audio device the file is
// still decoded to its end (on the event loop, a piece at a time), so a broken file fails the same
// way everywhere.
class SoundFileOutput : public SoundOutput {
    Q_OBJECT
public:
    enum class State { Idle, Playing, Ended, Failed };

    explicit SoundFileOutput(QObject* parent = nullptr);
    ~SoundFileOutput() override;

    void play(const QString& fullPath) override;
    void stop() override;

    State state() const { return state_; }
    // The file last played and its length in milliseconds: as its header gives it while it plays,
    // as decoded once it has been read to its end (0 until the file has been opened).
    const QString& source() const { return source_; }
    qint64 duration() const { return durationMs_; }
    // Whether the sink or the decoder is still held.
    bool holdsAudio() const { return sink_ != nullptr || stream_ != nullptr; }
    // Bytes of decoded samples held now: one piece while a sound plays, none otherwise.
    qint64 heldSampleBytes() const;

private:
    void release();
    void onSinkState();
    void runSilently();
    void finish();
    void fail(const QString& reason);

    QAudioSink* sink_ = nullptr;
    SoundFileStream* stream_ = nullptr;
    // Without an audio device: decodes the next piece on each pass of the event loop.
    QTimer* silentRun_ = nullptr;
    QString source_;
    qint64 durationMs_ = 0;
    State state_ = State::Idle;
};

// The file picker's filter: the types libsndfile reads, and at least the ones desktops ship.
QString soundFileFilter();

} // namespace quenwick::media
