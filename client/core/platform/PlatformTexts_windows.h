#pragma once

// The texts that name the platform the program runs on.
namespace quenwick::texts {

inline constexpr char platformName[] = "Windows";
// Follows the version number in the help window's caption.
inline constexpr char versionSuffix[] = "win";
inline constexpr char runAtStartupCaption[] = "Run program every time Windows starts";
inline constexpr char runAtStartupQuestion[] =
    "Do you want to allow this program to run every time windows starts?";
// This system's page on the web site: the version check asks it which version is current, and
// "More info..." opens it.
inline constexpr char versionPath[] = "/help/windows.quenwick.html?ver=";
inline constexpr char releaseNotesPath[] = "/help/windows.quenwick.html";

} // namespace quenwick::texts
