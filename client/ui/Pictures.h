#pragma once

#include <array>

class QIcon;

// The program's pictures in the resources, in the order of the codes that pick them.
namespace quenwick::pictures {

// By tray state code 0 to 6.
inline constexpr std::array<const char*, 7> tray{":/icons/tray-loading.svg",  ":/icons/tray-ok.svg",
                                                 ":/icons/tray-down.svg",     ":/icons/tray-warning.svg",
                                                 ":/icons/tray-disabled.svg", ":/icons/tray-key.svg",
                                                 ":/icons/tray-downwarn.svg"};

// By the status tree's picture number 0 to 8.
inline constexpr std::array<const char*, 9> tree{":/icons/tree-clock.svg",
                                                 ":/icons/tree-ok.svg",
                                                 ":/icons/tree-warning.svg",
                                                 ":/icons/tree-suspended.svg",
                                                 ":/icons/tree-down.svg",
                                                 ":/icons/tree-key.svg",
                                                 ":/icons/tree-up-location.svg",
                                                 ":/icons/tree-other-location.svg",
                                                 ":/icons/tree-suspended-location.svg"};

inline constexpr char app[] = ":/icons/app.svg";
inline constexpr char refresh[] = ":/icons/refresh.svg";
inline constexpr char help[] = ":/icons/help.svg";
inline constexpr char options[] = ":/icons/options.svg";

inline constexpr char loading[] = ":/loading/loading.gif";

// The program's picture as drawn at fixed sizes when the program was built: what its windows and
// the About box show. Drawing app.svg at these sizes in the program would start Qt's thread pool,
// and reading a compressed image would load an image decoder.
inline constexpr char appDrawn[] = ":/pictures";
QIcon appPicture();

} // namespace quenwick::pictures
