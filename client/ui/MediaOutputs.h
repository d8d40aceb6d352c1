#pragma once

#include "client/core/AlertOutputs.h"

#include <QString>

namespace quenwick {

// The outputs the program hands to AlertPlayer and SpeechQueue. They come from the media module
// beside the program, loaded when the first one is made.
SoundOutputFactory mediaSoundOutputFactory();
SpeechOutputFactory textToSpeechOutputFactory();
// The file picker's filter for sounds: every type the media module can play, and at least MP3,
// WAV, Ogg (.ogg, .oga) and FLAC, e.g. "Sounds (*.mp3 *.wav ...)". Loads the module.
QString soundFileFilter();

} // namespace quenwick
