#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quenwick {

// Where alert sounds go. play() returns at once and the sound plays on; the media layer reports
// a file it cannot play later, through `failed`.
class SoundOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Plays the file at fullPath once, in place of whatever was playing.
    virtual void play(const QString& fullPath) = 0;
    virtual void stop() = 0;

signals:
    // The file could not be opened or decoded; message is the media layer's own.
    void failed(const QString& path, const QString& message);
    // The file was fine, but there is no audio device to play it on.
    void noDevice();
};

// Where spoken alerts go. say() returns at once; `finished` or `failed` follows, and neither is
// emitted from inside say() itself.
class SpeechOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void say(const QString& text) = 0;

signals:
    void finished();
    void failed(const QString& message);
};

// The outputs are made when first needed, not at start-up: the media and speech libraries cost
// memory as soon as they load.
using SoundOutputFactory = std::function<std::unique_ptr<SoundOutput>()>;
using SpeechOutputFactory = std::function<std::unique_ptr<SpeechOutput>()>;

} // namespace quenwick
