/*
 * Exports, under plain C names, the functions through which the program checks this module's
 * version and obtains its sound output, speech output and file filter.
 */
#include "client/core/MediaModuleApi.h"
#include "client/media/SoundFileOutput.h"
#include "client/media/TextToSpeechOutput.h"

#include <type_traits>

using namespace quenwick;

extern "C" {

Q_DECL_EXPORT int quenwick_media_version() {
    return media::moduleVersion;
}

// No pointer is kept here, so the new object belongs to the caller.
Q_DECL_EXPORT SoundOutput* quenwick_media_make_sound() {
    return new media::SoundFileOutput;
}

Q_DECL_EXPORT SpeechOutput* quenwick_media_make_speech() {
    return new media::TextToSpeechOutput;
}

Q_DECL_EXPORT void quenwick_media_sound_filter(QString* filter) {
    *filter = media::soundFileFilter();
}

} // extern "C"

// The program calls these through the pointer types it knows.
static_assert(std::is_same_v<decltype(&quenwick_media_version), media::VersionFunction>);
// C names carry no parameter types, so a mismatch would otherwise go unnoticed when linking.
static_assert(std::is_same_v<decltype(&quenwick_media_make_sound), media::MakeSoundFunction>);
static_assert(std::is_same_v<decltype(&quenwick_media_make_speech), media::MakeSpeechFunction>);
static_assert(std::is_same_v<decltype(&quenwick_media_sound_filter), media::SoundFilterFunction>);
