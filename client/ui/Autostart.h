#pragma once

#include <QString>

namespace quenwick::platform {

// What the user's start-at-log-in registration holds for the program.
struct AutostartEntry {
    QString name;    // the registration's name, e.g. "Quenwick"
    QString title;   // what a desktop shows for it, e.g. "Zarnell Quenwick"
    QString program; // full path of the program to start, without arguments
    QString icon;    // full path of its picture, where the platform shows one; may be empty
};

// The per-user registration to start a program at log-in: an XDG autostart entry on Linux, a value
// of the current user's Run key on Windows.

// The program that a registration of that name starts (the command's first word, without
// quotes), or an empty text when there is no registration that starts anything. Throws
// quenwick::Error "Invalid data type for '<name>'" when the place holds something that is not a
// registration (on Linux: anything but a regular file).
QString registeredProgram(const QString& name);

// True when a registration of that name starts something, whatever it starts. Throws as above.
inline bool isInStartup(const QString& name) {
    return !registeredProgram(name).isEmpty();
}

// True when `registered` (as registeredProgram gives it) names the file `program`.
bool isSameProgram(const QString& registered, const QString& program);

// Writes the registration, replacing whatever registration of that name was there.
// Throws quenwick::Error "Failed to set data for '<name>'" when it cannot be written.
void writeRunValue(const AutostartEntry& entry);

// Removes the registration of that name; whether that worked is not looked at.
void deleteRunValue(const QString& name);

} // namespace quenwick::platform
