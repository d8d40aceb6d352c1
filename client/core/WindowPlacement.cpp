#include "client/core/WindowPlacement.h"

#include <algorithm>

namespace quenwick {

namespace {
// So much of the window must lie on a screen for the user to grab it.
constexpr int reachable = 40;
} // namespace

Placement bringOntoScreen(const Placement& p, const QRect& primaryAvailable, const QList<QRect>& screens,
                          int minWidth, int minHeight) {
    if (primaryAvailable.isEmpty())
        return p;
    Placement r = p;
    r.width = std::clamp(p.width, std::min(minWidth, primaryAvailable.width()), primaryAvailable.width());
    r.height =
        std::clamp(p.height, std::min(minHeight, primaryAvailable.height()), primaryAvailable.height());
    // In 64 bits: a rectangle at the edge of int's range wraps around and seems on screen.
    const auto overlap = [](qint64 a, qint64 aLength, qint64 b, qint64 bLength) {
        return std::max<qint64>(0, std::min(a + aLength, b + bLength) - std::max(a, b));
    };
    const bool seen = std::any_of(screens.begin(), screens.end(), [&](const QRect& s) {
        return overlap(r.left, r.width, s.x(), s.width()) >= std::min(reachable, r.width) &&
               overlap(r.top, r.height, s.y(), s.height()) >= std::min(reachable, r.height);
    });
    if (seen && r.width == p.width && r.height == p.height)
        return r;
    // Off every screen, or resized to fit: keep it whole on the primary screen's free area.
    const qint64 maxLeft = qint64(primaryAvailable.left()) + primaryAvailable.width() - r.width;
    const qint64 maxTop = qint64(primaryAvailable.top()) + primaryAvailable.height() - r.height;
    r.left = int(std::clamp<qint64>(r.left, primaryAvailable.left(), maxLeft));
    r.top = int(std::clamp<qint64>(r.top, primaryAvailable.top(), maxTop));
    return r;
}

Placement defaultMainPlacement(const QRect& primaryScreen, int width, int height) {
    Placement p;
    p.width = width;
    p.height = height;
    p.left = primaryScreen.x() + primaryScreen.width() - width - 50;
    p.top = primaryScreen.y() + primaryScreen.height() / 2 - height / 2;
    return p;
}

} // namespace quenwick
