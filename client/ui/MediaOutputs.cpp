/*
 * Supplies makers of sound and speech outputs that reach the shared media module only when called,
 * plus the sound picker's filter text.
 */
#include "client/ui/MediaOutputs.h"

#include "client/core/MediaModule.h"

namespace quenwick {

SoundOutputFactory mediaSoundOutputFactory() {
    return [] { return media::MediaModule::ofProgram().makeSound(); };
}

SpeechOutputFactory textToSpeechOutputFactory() {
    return [] { return media::MediaModule::ofProgram().makeSpeech(); };
}

QString soundFileFilter() {
    return media::MediaModule::ofProgram().soundFileFilter();
}

} // namespace quenwick
