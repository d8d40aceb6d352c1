#pragma once

#include "client/core/AlertOutputs.h"

#include <QString>
#include <QStringList>

// What the media module and the program agree on. The module holds everything that links the
// audio, codec and speech libraries, so they load on the first sound or spoken text and never at
// start-up. Its entry points are plain C names, looked up by the program after loading it.
//
// The objects it makes derive from SoundOutput and SpeechOutput without a copy of their own:
// their meta-objects, vtables and type information come from the program, which exports them
// (see client/CMakeLists.txt), so signals connect across the boundary as within one program.

namespace quenwick::media {

// Raised whenever an entry point's meaning changes, so a module from another build is refused
// rather than called.
inline constexpr int moduleVersion = 1;

inline constexpr char versionSymbol[] = "quenwick_media_version";
inline constexpr char makeSoundSymbol[] = "quenwick_media_make_sound";
inline constexpr char makeSpeechSymbol[] = "quenwick_media_make_speech";
inline constexpr char soundFilterSymbol[] = "quenwick_media_sound_filter";

using VersionFunction = int (*)();
// A new object the caller owns; never null.
using MakeSoundFunction = SoundOutput* (*)();
using MakeSpeechFunction = SpeechOutput* (*)();
// Writes the picker's filter into *filter.
using SoundFilterFunction = void (*)(QString* filter);

// The sound types offered even where the media layer lists none: what desktops ship as their sounds.
inline QStringList baseSoundSuffixes() {
    return {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("ogg"), QStringLiteral("oga"),
            QStringLiteral("flac")};
}

// "Sounds (*.mp3 *.wav ...)".
inline QString soundFilterFor(const QStringList& suffixes) {
    QStringList patterns;
    for (const QString& suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Sounds (%1)").arg(patterns.join(u' '));
}

} // namespace quenwick::media
