/*
 * Plays sound files by decoding them with libsndfile into 16-bit samples, one piece at a time. The
 * audio sink pulls from SoundFileStream, whose readData decodes the next piece when the current
 * one is spent. Without an output device, a timer decodes and discards the pieces instead, so a
 * damaged file is still found. Both ways end in finish, which takes the error and the true length
 * from the stream before release lets it go. Failures are signalled from the event loop, after
 * play has returned.
 */
#include "client/media/SoundFileOutput.h"

#include "client/core/MediaModuleApi.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <limits>
#include <sndfile.h>
#include <vector>

namespace quenwick::media {

namespace {

Q_LOGGING_CATEGORY(soundLog, "quenwick.sound", QtWarningMsg)

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// Without overflow, whatever a header claims.
qint64 millisecondsOf(qint64 frames, int rate) {
    // Whole seconds and the rest are converted apart: 100000 frames at 44100 give 2 * 1000 plus
    // 11800 * 1000 / 44100 = 267, so 2267 ms. The rate must not be zero, which openFile sees to.
    return frames / rate * 1000 + frames % rate * 1000 / rate;
}

} // namespace

struct SoundFileStream::Private {
    SoundFile file;
    SF_INFO info{};
    std::vector<short> piece; // one piece of interleaved samples
    qint64 filledBytes = 0;   // of the piece, decoded
    qint64 readBytes = 0;     // of those, handed out
    qint64 decodedFrames = 0;
    bool decodedAll = false;
    QString error;

    qint64 frameBytes() const { return qint64(info.channels) * qint64(sizeof(short)); }
};

SoundFileStream::SoundFileStream(QObject* parent) : QIODevice(parent), d_(std::make_unique<Private>()) {}

SoundFileStream::~SoundFileStream() = default;

// Returns false with the reason in error(). The channel and rate checks come before info is
// stored, because later divisions rely on both being positive.
bool SoundFileStream::openFile(const QString& path) {
    close();
    *d_ = Private();
    SF_INFO info{};
    SoundFile file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        d_->error = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        d_->error = QStringLiteral("The file holds no sound.");
        return false;
    }
    d_->file = std::move(file);
    d_->info = info;
    // Room for pieceFrames whole frames, the most that one decoding call writes.
    d_->piece.resize(std::size_t(pieceFrames) * std::size_t(info.channels));
    // The first piece now: a file whose samples cannot be decoded at all fails before it plays.
    decodePiece();
    if (!d_->error.isEmpty()) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity
        // that heldBytes counts.
        std::vector<short>().swap(d_->piece);
        return false;
    }
    // Unbuffered, so QIODevice holds no second store of samples and atEnd can go by the piece
    // alone.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

int SoundFileStream::sampleRate() const {
    return d_->info.samplerate;
}

int SoundFileStream::channelCount() const {
    return d_->info.channels;
}

qint64 SoundFileStream::announcedFrames() const {
    // libsndfile gives SF_COUNT_MAX where the file does not say.
    return d_->info.frames > 0 && d_->info.frames < SF_COUNT_MAX ? d_->info.frames : 0;
}

qint64 SoundFileStream::decodedFrames() const {
    return d_->decodedFrames;
}

bool SoundFileStream::decodedAll() const {
    return d_->decodedAll;
}

const QString& SoundFileStream::error() const {
    return d_->error;
}

qint64 SoundFileStream::heldBytes() const {
    return qint64(d_->piece.capacity() * sizeof(short));
}

// Replaces the piece, including bytes not yet handed out. Returns true for a short last piece as
// well, and false once no samples come.
bool SoundFileStream::decodePiece() {
    d_->filledBytes = 0;
    d_->readBytes = 0;
    if (d_->decodedAll)
        return false;
    const sf_count_t got = sf_readf_short(d_->file.get(), d_->piece.data(), pieceFrames);
    d_->filledBytes = qint64(got) * d_->frameBytes();
    d_->decodedFrames += got;
    // A short count means the end or an error. A file that ends exactly on a piece border is found
    // to be finished by the next call, which gets 0 frames.
    if (got < pieceFrames) {
        d_->decodedAll = true;
        // The error has to be fetched before the reset below closes the decoder that holds it.
        if (sf_error(d_->file.get()) != SF_ERR_NO_ERROR)
            d_->error = QString::fromUtf8(sf_strerror(d_->file.get()));
        // The decoder's own buffers go as soon as the last piece is out.
        d_->file.reset();
    }
    return got > 0;
}

bool SoundFileStream::skipPiece() {
    return isOpen() && decodePiece();
}

qint64 SoundFileStream::readData(char* data, qint64 maxSize) {
    qint64 copied = 0;
    while (copied < maxSize) {
        // A request may begin inside one piece and finish in another. At the end the bytes
        // gathered so far are returned, possibly 0.
        if (d_->readBytes == d_->filledBytes && !decodePiece())
            break;
        const qint64 count = std::min(maxSize - copied, d_->filledBytes - d_->readBytes);
        std::memcpy(data + copied, reinterpret_cast<const char*>(d_->piece.data()) + d_->readBytes,
                    std::size_t(count));
        d_->readBytes += count;
        copied += count;
    }
    return copied;
}

qint64 SoundFileStream::writeData(const char*, qint64) {
    return -1;
}

bool SoundFileStream::atEnd() const {
    return !isOpen() || (d_->decodedAll && d_->readBytes == d_->filledBytes);
}

qint64 SoundFileStream::bytesAvailable() const {
    if (!isOpen())
        return 0;
    qint64 left = d_->filledBytes - d_->readBytes;
    if (!d_->decodedAll) {
        // An estimate from the header: 600 stereo frames still to decode add 600 * 4 = 2400 bytes.
        // A header that gives no length, or too small a one, adds nothing.
        const qint64 frames = std::max<qint64>(0, announcedFrames() - d_->decodedFrames);
        // Half the range leaves room to add the bytes already in the piece without overflow.
        const qint64 most = std::numeric_limits<qint64>::max() / 2 / d_->frameBytes();
        left += std::min(frames, most) * d_->frameBytes();
    }
    return left + QIODevice::bytesAvailable();
}

// Frees the decoder and the samples but keeps info, error and the frame count. A sink that still
// reads finds a closed device.
void SoundFileStream::close() {
    d_->file.reset();
    std::vector<short>().swap(d_->piece);
    d_->filledBytes = 0;
    d_->readBytes = 0;
    QIODevice::close();
}

SoundFileOutput::SoundFileOutput(QObject* parent) : SoundOutput(parent), silentRun_(new QTimer(this)) {
    // With interval 0 it fires once per round of the event loop, so other events get their turn
    // between pieces.
    silentRun_->setInterval(0);
    connect(silentRun_, &QTimer::timeout, this, &SoundFileOutput::runSilently);
}

SoundFileOutput::~SoundFileOutput() {
    release();
}

void SoundFileOutput::play(const QString& fullPath) {
    release();
    source_ = fullPath;
    durationMs_ = 0;
    auto* stream = new SoundFileStream(this);
    if (!stream->openFile(fullPath)) {
        // A copy, as error() refers into the stream deleted next.
        const QString reason = stream->error();
        delete stream;
        fail(reason);
        return;
    }
    // Provisional, from the header; finish replaces it with the length decoded.
    durationMs_ = millisecondsOf(stream->announcedFrames(), stream->sampleRate());
    // openFile has already decoded the first piece, so being at the end here means there were no
    // samples.
    if (stream->atEnd()) {
        // No samples at all: nothing to play, nothing wrong.
        durationMs_ = 0;
        delete stream;
        state_ = State::Ended;
        return;
    }
    // Stream and state are set before the sink starts, because its state signal can arrive during
    // start() and onSinkState uses both.
    stream_ = stream;
    state_ = State::Playing;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        silentRun_->start();
        // After the call has returned, as a failure would be.
        QMetaObject::invokeMethod(this, &SoundOutput::noDevice, Qt::QueuedConnection);
        return;
    }
    QAudioFormat format;
    format.setSampleRate(stream_->sampleRate());
    format.setChannelCount(stream_->channelCount());
    format.setSampleFormat(QAudioFormat::Int16);
    sink_ = new QAudioSink(device, format, this);
    connect(sink_, &QAudioSink::stateChanged, this, &SoundFileOutput::onSinkState);
    sink_->start(stream_);
    // start() may already have led to release, which clears sink_. A sink left stopped is handled
    // here even if no signal came.
    if (sink_ && sink_->state() == QAudio::StoppedState)
        onSinkState();
}

void SoundFileOutput::stop() {
    release();
    // A failed or ended sound keeps its state.
    if (state_ == State::Playing)
        state_ = State::Ended;
}

qint64 SoundFileOutput::heldSampleBytes() const {
    return stream_ ? stream_->heldBytes() : 0;
}

void SoundFileOutput::onSinkState() {
    if (!sink_)
        return;
    switch (sink_->state()) {
    case QAudio::ActiveState:
    case QAudio::SuspendedState:
        return;
    case QAudio::IdleState:
        // Idle before the end: the sink ran dry for a moment (a busy event loop) and goes on
        // pulling. At the end: every sample has been played.
        if (!stream_->atEnd())
            return;
        finish();
        return;
    case QAudio::StoppedState:
        // Stopping without an error needs no handling.
        if (sink_->error() == QAudio::NoError)
            return;
        // The device is gone or refused the format; the file itself was fine, so nothing is
        // reported to the user.
        qCWarning(soundLog) << "The audio device stopped playing" << QDir::toNativeSeparators(source_)
                            << "with error" << sink_->error();
        state_ = State::Ended;
        release();
        return;
    }
}

void SoundFileOutput::runSilently() {
    // One piece per tick; when no samples are left, finish tells a clean end from a decoding
    // error.
    if (!stream_ || !stream_->skipPiece())
        finish();
}

void SoundFileOutput::finish() {
    if (!stream_)
        return;
    const QString reason = stream_->error();
    // Counts what was really decoded, so a missing or wrong length in the header is corrected.
    // After an error part-way it covers the samples before it.
    durationMs_ = millisecondsOf(stream_->decodedFrames(), stream_->sampleRate());
    release();
    if (!reason.isEmpty()) {
        fail(reason);
        return;
    }
    state_ = State::Ended;
}

void SoundFileOutput::fail(const QString& reason) {
    state_ = State::Failed;
    // Path and message travel by value, since another play() may change source_ before the timer
    // fires.
    const QString path = source_;
    const QString message =
        QStringLiteral("The sound file %1 cannot be played: %2").arg(QDir::toNativeSeparators(path), reason);
    qCWarning(soundLog).noquote() << message;
    // Never from inside play(): the caller is still setting up.
    QTimer::singleShot(0, this, [this, path, message] { emit failed(path, message); });
}

// May be called repeatedly and leaves state_ to the caller.
void SoundFileOutput::release() {
    silentRun_->stop();
    if (sink_) {
        QAudioSink* sink = sink_;
        // Cleared and disconnected before stop(), whose state change would otherwise lead back
        // into onSinkState.
        sink_ = nullptr;
        sink->disconnect(this);
        sink->stop();
        // It may be the sink whose signal brought us here.
        sink->deleteLater();
    }
    if (stream_) {
        SoundFileStream* stream = stream_;
        stream_ = nullptr;
        // The samples go now; the object, which the sink still points at, with the sink.
        stream->close();
        stream->deleteLater();
    }
}

QString soundFileFilter() {
    QStringList suffixes = baseSoundSuffixes();
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field carries the index in and the format out.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension)
            continue;
        const QString suffix = QString::fromLatin1(info.extension).toLower();
        // Headerless samples cannot be told from any other file.
        if (suffix == QLatin1String("raw") || suffixes.contains(suffix))
            continue;
        // Formats may share an extension, which is why known suffixes are passed over above. If
        // the count query fails, the base suffixes remain.
        suffixes << suffix;
    }
    return soundFilterFor(suffixes);
}

} // namespace quenwick::media
