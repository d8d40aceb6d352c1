/*
 * Holds the window's texts as UTF-8 constants, which the form turns into QString when it shows
 * them.
 */
#pragma once

// Every text the updater's window shows, in one place.
namespace quenwick::update::texts {

inline constexpr char caption[] = "Zarnell Updater";
inline constexpr char downloading[] = "Downloading update";
inline constexpr char noProgressYet[] = "(0/0 0%)";
inline constexpr char statusCaption[] = "Status: ";
inline constexpr char continueButton[] = "Continue";

inline constexpr char searching[] = "Searching for update...";
inline constexpr char found[] = "Update found";
inline constexpr char notFound[] = "Update not found";
inline constexpr char extracting[] = "Extracting files...";
inline constexpr char extracted[] = "All files extracted.";
inline constexpr char deleting[] = "Deleting Unnecessary Files";
inline constexpr char completeWithoutList[] = "Setup complete.";
inline constexpr char completeAfterList[] = "Setup complete";
// Shown for every UpdateRejected, so also for a missing key or a version that is not newer; the
// status tooltip carries the reason.
inline constexpr char rejected[] = "Update rejected: the signature is not valid.";
inline constexpr char damaged[] = "Update failed: the archive is damaged.";
inline constexpr char versionInvalid[] = "Update rejected: the version is not valid.";
// The form recognises this refusal by comparing pointers, which works because an inline constant
// has one address in the whole program.
inline constexpr char anotherRunning[] = "Another update is running.";
inline constexpr char folderUnsafe[] = "Update failed: the program folder can be changed by other users.";

} // namespace quenwick::update::texts
