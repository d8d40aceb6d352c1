#pragma once

class QWidget;

namespace quenwick::platform {

// Marks a top-level window as a passing notice: kept out of the task list and the window
// switcher, and typed as a notification so the window manager and the compositor treat it as one.
// Call it before each mapping (from the show event): a window manager drops the states of a
// window it unmaps. Where the platform has nothing of the kind, nothing happens.
void markAsNotification(QWidget* window);

// Sets a window's constant opacity, 0 to 1, so that the window system has it at once: during a
// fade nothing is drawn that would send it on.
void setNotificationOpacity(QWidget* window, double opacity);

} // namespace quenwick::platform
