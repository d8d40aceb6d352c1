/*
 * Loads the media library and hands out the sound and speech objects it makes. The constructor
 * checks path, file, loading, entry points and version in that order, and the first failure sets
 * the error text. After a failure the entry points are null, which is what the factory methods
 * test: they then give objects that report the error through their failed signal, so callers need
 * no separate path for it.
 */
#include "client/core/MediaModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace quenwick::media {

namespace {

// Outputs that only fail, later, as the real ones report their trouble. The sound names the module
// as the file that failed, so an alert reports it once whichever sound was due.
class UnavailableSound : public SoundOutput {
public:
    UnavailableSound(QString modulePath, QString reason)
        : modulePath_(std::move(modulePath)), reason_(std::move(reason)) {}
    void play(const QString&) override {
        // Emitted from the event loop, after play() has returned. With this object as the context,
        // the call is dropped if the object is destroyed first.
        QTimer::singleShot(0, this, [this] { emit failed(modulePath_, reason_); });
    }
    void stop() override {}

private:
    QString modulePath_;
    QString reason_;
};

class UnavailableSpeech : public SpeechOutput {
public:
    explicit UnavailableSpeech(QString reason) : reason_(std::move(reason)) {}
    void say(const QString&) override {
        QTimer::singleShot(0, this, [this] { emit failed(reason_); });
    }

private:
    QString reason_;
};

// Gives null when the library lacks the name. The cast is unchecked, so F has to match the
// function's real signature.
template <class F> F resolve(QLibrary& library, const char* name) {
    return reinterpret_cast<F>(library.resolve(name));
}

} // namespace

MediaModule::MediaModule(const QString& path) : path_(path) {
    const QString shown = QDir::toNativeSeparators(path);
    const auto fail = [this, &shown](const QString& why) {
        // Both texts go in with one call, so a "%2" inside the path is not taken for a place to
        // fill.
        error_ = QStringLiteral("Sounds and spoken alerts cannot be given: the media module %1 %2.")
                     .arg(shown, why);
    };
    if (!QFileInfo(path).isAbsolute()) {
        fail(QStringLiteral("is not named by a full path"));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        fail(QStringLiteral("is missing"));
        return;
    }
    library_.setFileName(path);
    // Every symbol bound now: one the program does not export fails the load here, not a call later.
    library_.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library_.load()) {
        fail(QStringLiteral("cannot be loaded (%1)").arg(library_.errorString()));
        return;
    }
    const auto version = resolve<VersionFunction>(library_, versionSymbol);
    makeSound_ = resolve<MakeSoundFunction>(library_, makeSoundSymbol);
    makeSpeech_ = resolve<MakeSpeechFunction>(library_, makeSpeechSymbol);
    soundFilter_ = resolve<SoundFilterFunction>(library_, soundFilterSymbol);
    // All four must be found before version() is called, since any of them may be null.
    if (!version || !makeSound_ || !makeSpeech_ || !soundFilter_) {
        fail(QStringLiteral("is not one this program can use"));
    } else if (const int found = version(); found != moduleVersion) {
        fail(QStringLiteral("is of another version (%1, expected %2)").arg(found).arg(moduleVersion));
    }
    // On a version mismatch the pointers are already set; clearing them keeps the factories from
    // calling into the refused module.
    if (!error_.isEmpty()) {
        makeSound_ = nullptr;
        makeSpeech_ = nullptr;
        soundFilter_ = nullptr;
    }
}

std::unique_ptr<SoundOutput> MediaModule::makeSound() const {
    if (!makeSound_)
        return std::make_unique<UnavailableSound>(path_, error_);
    // The module gives up ownership, so the object is deleted with the returned pointer.
    return std::unique_ptr<SoundOutput>(makeSound_());
}

std::unique_ptr<SpeechOutput> MediaModule::makeSpeech() const {
    if (!makeSpeech_)
        return std::make_unique<UnavailableSpeech>(error_);
    return std::unique_ptr<SpeechOutput>(makeSpeech_());
}

QString MediaModule::soundFileFilter() const {
    if (!soundFilter_)
        return soundFilterFor(baseSoundSuffixes());
    QString filter;
    soundFilter_(&filter);
    return filter;
}

QString MediaModule::pathBesideProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(QUENWICK_MEDIA_MODULE));
}

MediaModule& MediaModule::ofProgram() {
    // Built on the first call and kept until the program exits. The path comes from
    // QCoreApplication, so the application object has to exist by then.
    static MediaModule module(pathBesideProgram());
    return module;
}

} // namespace quenwick::media
