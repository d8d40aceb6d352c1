#include "client/media/SoundFileOutput.h"

#include "client/core/MediaModuleApi.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <sndfile.h>

namespace quenwick::media {

namespace {

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

struct Decoded {
    QByteArray samples; // 16-bit, interleaved
    int rate = 0;
    int channels = 0;
    qint64 frames = 0;
    QString error;
};

Decoded decode(const QString& path) {
    Decoded out;
    SF_INFO info{};
    SoundFile file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info));
    if (!file) {
        out.error = QString::fromUtf8(sf_strerror(nullptr));
        return out;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        out.error = QStringLiteral("The file holds no sound.");
        return out;
    }
    out.rate = info.samplerate;
    out.channels = info.channels;
    // Read in pieces: the length a header claims is not trusted for the allocation.
    constexpr sf_count_t piece = 8192;
    const qsizetype pieceBytes = qsizetype(piece) * info.channels * qsizetype(sizeof(short));
    for (;;) {
        const qsizetype at = out.samples.size();
        out.samples.resize(at + pieceBytes);
        const sf_count_t got =
            sf_readf_short(file.get(), reinterpret_cast<short*>(out.samples.data() + at), piece);
        out.samples.resize(at + qsizetype(got) * info.channels * qsizetype(sizeof(short)));
        out.frames += got;
        if (got < piece)
            break;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        out.error = QString::fromUtf8(sf_strerror(file.get()));
    out.samples.squeeze();
    return out;
}

} // namespace

SoundFileOutput::SoundFileOutput(QObject* parent) : SoundOutput(parent) {}

SoundFileOutput::~SoundFileOutput() {
    release();
}

void SoundFileOutput::play(const QString& fullPath) {
    release();
    source_ = fullPath;
    durationMs_ = 0;
    Decoded sound = decode(fullPath);
    if (!sound.error.isEmpty()) {
        state_ = State::Failed;
        const QString message = QStringLiteral("The sound file %1 cannot be played: %2")
                                    .arg(QDir::toNativeSeparators(fullPath), sound.error);
        QTimer::singleShot(0, this, [this, fullPath, message] { emit failed(fullPath, message); });
        return;
    }
    durationMs_ = sound.frames * 1000 / sound.rate;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || sound.frames == 0) {
        state_ = State::Ended;
        return;
    }
    QAudioFormat format;
    format.setSampleRate(sound.rate);
    format.setChannelCount(sound.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    sink_ = new QAudioSink(device, format, this);
    // The buffer, and with it the samples, goes with the sink.
    auto* buffer = new QBuffer(sink_);
    buffer->setData(sound.samples);
    sound.samples.clear();
    buffer->open(QIODevice::ReadOnly);
    connect(sink_, &QAudioSink::stateChanged, this, &SoundFileOutput::onSinkState);
    state_ = State::Playing;
    sink_->start(buffer);
    if (sink_ && sink_->state() == QAudio::StoppedState)
        onSinkState();
}

void SoundFileOutput::stop() {
    release();
    if (state_ == State::Playing)
        state_ = State::Ended;
}

void SoundFileOutput::onSinkState() {
    // Idle: every sample has been played. Stopped with an error: the device is gone or refused
    // the format; the file itself was fine, so nothing is reported.
    if (!sink_ || sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::SuspendedState)
        return;
    if (sink_->state() == QAudio::StoppedState && sink_->error() == QAudio::NoError)
        return;
    state_ = State::Ended;
    release();
}

void SoundFileOutput::release() {
    if (!sink_)
        return;
    QAudioSink* sink = sink_;
    sink_ = nullptr;
    sink->disconnect(this);
    sink->stop();
    // It may be the sink whose signal brought us here.
    sink->deleteLater();
}

QString soundFileFilter() {
    QStringList suffixes = baseSoundSuffixes();
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension)
            continue;
        const QString suffix = QString::fromLatin1(info.extension).toLower();
        // Headerless samples cannot be told from any other file.
        if (suffix == QLatin1String("raw") || suffixes.contains(suffix))
            continue;
        suffixes << suffix;
    }
    return soundFilterFor(suffixes);
}

} // namespace quenwick::media
