#pragma once

namespace quenwick {

// What a screen reader makes of the program's own kinds of widget, which Qt would read as nameless
// parts or plain labels: the main window and the update offer read as windows with their
// captions, a ClickableLabel as a link that can be followed, the balloon as a notification named
// by its text. Once per program, after the application object and before the first window: an
// interface Qt made for a widget before this stays with it.
void installAccessibleWindows();

} // namespace quenwick
