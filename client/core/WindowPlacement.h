#pragma once

#include "client/core/SettingsFile.h"

#include <QList>
#include <QRect>

namespace quenwick {

// A stored placement as the window may take it: one that no screen shows enough of, or that is
// larger than the primary screen's free area, is brought onto that area and clamped to it. A
// window out of reach, or a size that asks for unbounded memory, must not come from a settings file.
Placement bringOntoScreen(const Placement& p, const QRect& primaryAvailable, const QList<QRect>& screens,
                          int minWidth, int minHeight);

// The main window's place before settings apply: 50 pixels from the primary screen's right edge,
// centred vertically, measured from the screen's own corner.
Placement defaultMainPlacement(const QRect& primaryScreen, int width, int height);

} // namespace quenwick
