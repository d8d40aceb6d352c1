/*
 * Speaks an alert through a Qt speech engine and reports its end by finished or failed. say()
 * picks an engine, then sets speaking_ and starts the watchdog. Whichever comes first, the
 * engine's state change or the timeout, clears speaking_, and the later one then finds nothing to
 * report.
 */
#include "client/media/TextToSpeechOutput.h"

#include <QStringList>
#include <QTextToSpeech>
#include <algorithm>

namespace quenwick::media {

namespace {
// Shown when the desktop has no speech engine at all, or it gave no words of its own.
const char* const noSpeechEngine = "No speech engine is available; spoken alerts cannot be given.";
const char* const speechFailed = "The speech engine could not speak the alert.";
} // namespace

TextToSpeechOutput::TextToSpeechOutput(QObject* parent) : SpeechOutput(parent) {
    // A lost notice from the engine must not hold back every later alert.
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        if (!speaking_)
            return;
        // Cleared before stop(), whose own state change would otherwise reach onStateChanged() and
        // emit finished a second time.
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
    // Prepended after the sort so that the default stays in front of the named engines.
    engines.prepend(QString());
    QString firstError;
    for (const QString& engine : std::as_const(engines)) {
        auto candidate = std::make_unique<QTextToSpeech>(engine);
        if (candidate->state() != QTextToSpeech::Error) {
            speech_ = std::move(candidate);
            // Connected only once chosen, so the states of rejected candidates never reach
            // onStateChanged().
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
    // Checked after the engine, so blank text still fails where no engine works.
    if (text.trimmed().isEmpty()) {
        finishLater();
        return;
    }
    speaking_ = true;
    // 200 ms a character, at least 15 s: 50 characters get 15 s, 100 get 20 s.
    watchdog_.start(std::max(15000, 200 * static_cast<int>(text.size())));
    speech_->say(text);
}

void TextToSpeechOutput::onStateChanged(int state) {
    if (!speaking_)
        return;
    // Other states leave the alert running under the watchdog.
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
    // Emitted from the event loop, after say() has returned; dropped if this object goes first.
    QTimer::singleShot(0, this, [this, message] { emit failed(message); });
}

void TextToSpeechOutput::finishLater() {
    QTimer::singleShot(0, this, [this] { emit finished(); });
}

} // namespace quenwick::media
