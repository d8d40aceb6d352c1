#pragma once

namespace quenwick {

// The main window and the update offer are plain widgets, which a screen reader would take for a
// nameless part of something else; this makes them read as windows with their captions. Once per
// program, before the first window is built.
void installAccessibleWindows();

} // namespace quenwick
