#pragma once

// What a Transfer and its helper program say to each other. Plain C++: the helper links no Qt.
//
// The request, on the helper's standard input, one field a line in this order, then the PEM:
//   url <the address, percent-encoded>
//   body <the inherited handle of the file the body goes into>
//   stall <ms>
//   deadline <ms>
//   max <bytes>
//   ca <n>
//   <n bytes: certificates trusted besides the system's, PEM>
// The reports, on its standard output, one a line:
//   progress <received> <total or 0>
//   done <bytes written>
//   failed <reason>
//   unwritable <the system's reason>
// Exactly one of the last three ends the reports; anything else is a broken helper.
namespace quenwick::fetch {

inline constexpr char urlField[] = "url";
inline constexpr char bodyField[] = "body";
inline constexpr char stallField[] = "stall";
inline constexpr char deadlineField[] = "deadline";
inline constexpr char maxField[] = "max";
inline constexpr char caField[] = "ca";

inline constexpr char progressReport[] = "progress";
inline constexpr char doneReport[] = "done";
inline constexpr char failedReport[] = "failed";
inline constexpr char unwritableReport[] = "unwritable";

// Longer lines are not ours: the request's address and every report fit well within.
inline constexpr long long maxLine = 16 * 1024;
// The request with its certificates.
inline constexpr long long maxRequest = 4 * 1024 * 1024;

} // namespace quenwick::fetch
