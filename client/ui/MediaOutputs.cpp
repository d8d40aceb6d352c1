#include "MediaOutputs.h"

#include <QAudioOutput>
#include <QMediaFormat>
#include <QMimeType>
#include <QStringList>
#include <QTextToSpeech>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace quenwick {

namespace {
// Shown when the desktop has no speech engine at all, or it gave no words of its own.
const char* const noSpeechEngine = "No speech engine is available; spoken alerts cannot be given.";
const char* const speechFailed = "The speech engine could not speak the alert.";
} // namespace

MediaSoundOutput::MediaSoundOutput(QObject* parent)
    : SoundOutput(parent), player_(std::make_unique<QMediaPlayer>()),
      audio_(std::make_unique<QAudioOutput>()) {
    player_->setAudioOutput(audio_.get());
    connect(player_.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { fail(message); });
    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            fail(player_->errorString());
    });
}

MediaSoundOutput::~MediaSoundOutput() {
    player_->stop();
    player_->setAudioOutput(nullptr);
}

void MediaSoundOutput::play(const QString& fullPath) {
    // Close what the player still has open, so the same file is opened afresh and its
    // errors come again.
    player_->setSource(QUrl());
    current_ = fullPath;
    failedCurrent_ = false;
    player_->setSource(QUrl::fromLocalFile(fullPath));
    player_->play();
}

void MediaSoundOutput::stop() {
    player_->stop();
}

void MediaSoundOutput::fail(const QString& message) {
    if (failedCurrent_ || current_.isEmpty())
        return;
    failedCurrent_ = true;
    emit failed(current_, message.isEmpty() ? QStringLiteral("The sound file cannot be played.") : message);
}

TextToSpeechOutput::TextToSpeechOutput(QObject* parent) : SpeechOutput(parent) {
    // A lost notice from the engine must not hold back every later alert.
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        if (!speaking_)
            return;
        speaking_ = false;
        if (speech_)
            speech_->stop();
        emit finished();
    });
}

TextToSpeechOutput::~TextToSpeechOutput() = default;

QString TextToSpeechOutput::openEngine() {
    if (speech_ && speech_->state() != QTextToSpeech::Error)
        return {};
    // The default engine first; where it cannot work (no speech daemon), any other one that can.
    QStringList engines = QTextToSpeech::availableEngines();
    if (engines.isEmpty())
        return QString::fromLatin1(noSpeechEngine);
    engines.sort();
    engines.prepend(QString());
    QString firstError;
    for (const QString& engine : std::as_const(engines)) {
        auto candidate = std::make_unique<QTextToSpeech>(engine);
        if (candidate->state() != QTextToSpeech::Error) {
            speech_ = std::move(candidate);
            connect(speech_.get(), &QTextToSpeech::stateChanged, this,
                    [this](QTextToSpeech::State s) { onStateChanged(s); });
            return {};
        }
        if (firstError.isEmpty())
            firstError = candidate->errorString();
    }
    speech_.reset();
    return firstError.isEmpty() ? QString::fromLatin1(noSpeechEngine) : firstError;
}

void TextToSpeechOutput::say(const QString& text) {
    if (const QString error = openEngine(); !error.isEmpty()) {
        failLater(error);
        return;
    }
    if (text.trimmed().isEmpty()) {
        finishLater();
        return;
    }
    speaking_ = true;
    watchdog_.start(std::max(15000, 200 * static_cast<int>(text.size())));
    speech_->say(text);
}

void TextToSpeechOutput::onStateChanged(int state) {
    if (!speaking_)
        return;
    if (state == QTextToSpeech::Ready) {
        speaking_ = false;
        watchdog_.stop();
        emit finished();
    } else if (state == QTextToSpeech::Error) {
        speaking_ = false;
        watchdog_.stop();
        const QString reason = speech_->errorString();
        emit failed(reason.isEmpty() ? QString::fromLatin1(speechFailed) : reason);
    }
}

void TextToSpeechOutput::failLater(const QString& message) {
    QTimer::singleShot(0, this, [this, message] { emit failed(message); });
}

void TextToSpeechOutput::finishLater() {
    QTimer::singleShot(0, this, [this] { emit finished(); });
}

QString soundFileFilter() {
    // What desktops ship as their own sounds, also where the media layer does not list formats.
    QStringList suffixes{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("ogg"),
                         QStringLiteral("oga"), QStringLiteral("flac")};
    QMediaFormat any;
    const QList<QMediaFormat::FileFormat> formats = any.supportedFileFormats(QMediaFormat::Decode);
    for (const QMediaFormat::FileFormat format : formats) {
        const QMimeType mime = QMediaFormat(format).mimeType();
        if (!mime.name().startsWith(QLatin1String("audio/")))
            continue;
        for (const QString& suffix : mime.suffixes())
            if (!suffixes.contains(suffix, Qt::CaseInsensitive))
                suffixes << suffix.toLower();
    }
    QStringList patterns;
    for (const QString& suffix : std::as_const(suffixes))
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Sounds (%1)").arg(patterns.join(u' '));
}

SoundOutputFactory mediaSoundOutputFactory() {
    return [] { return std::make_unique<MediaSoundOutput>(); };
}

SpeechOutputFactory textToSpeechOutputFactory() {
    return [] { return std::make_unique<TextToSpeechOutput>(); };
}

} // namespace quenwick
