// Libraries that are not a media module this program can use: one without its entry points, and
// one of another version.
#include <QtGlobal>

class QString;

extern "C" {

#ifdef WITH_ENTRY_POINTS
Q_DECL_EXPORT int quenwick_media_version() {
    return 999;
}
Q_DECL_EXPORT void* quenwick_media_make_sound() {
    return nullptr;
}
Q_DECL_EXPORT void* quenwick_media_make_speech() {
    return nullptr;
}
Q_DECL_EXPORT void quenwick_media_sound_filter(QString*) {}
#else
Q_DECL_EXPORT int some_other_library_entry() {
    return 1;
}
#endif
}
