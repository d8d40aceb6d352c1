#pragma once

#include "client/core/AlertOutputs.h"
#include "client/core/MediaModuleApi.h"

#include <QLibrary>
#include <QString>
#include <memory>

namespace quenwick::media {

// The media module, loaded from one absolute path (never a search path: a library of the same
// name elsewhere must not be picked up) and kept loaded, since the objects it makes run its code.
// A module that is missing or broken still gives outputs: they fail with the reason, through the
// paths a file that cannot be played or a speech engine that cannot speak already take.
class MediaModule {
public:
    explicit MediaModule(const QString& path);
    MediaModule(const MediaModule&) = delete;
    MediaModule& operator=(const MediaModule&) = delete;

    bool isLoaded() const { return error_.isEmpty(); }
    // Why the module cannot be used; empty when it can.
    const QString& errorString() const { return error_; }

    std::unique_ptr<SoundOutput> makeSound() const;
    std::unique_ptr<SpeechOutput> makeSpeech() const;
    // The picker's filter; the types every desktop has where the module cannot say.
    QString soundFileFilter() const;

    // The module beside the running program, loaded on the first call.
    static MediaModule& ofProgram();
    static QString pathBesideProgram();

private:
    QString path_;
    QLibrary library_;
    QString error_;
    MakeSoundFunction makeSound_ = nullptr;
    MakeSpeechFunction makeSpeech_ = nullptr;
    SoundFilterFunction soundFilter_ = nullptr;
};

} // namespace quenwick::media
