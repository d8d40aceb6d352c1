#include "MediaOutputs.h"

#include "MediaModule.h"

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
