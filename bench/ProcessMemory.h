#pragma once

// The benchmark process's own memory, as Linux reports it in /proc/self.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenwick::bench {

// A size field of /proc/self/status ("VmRSS", "VmHWM") in bytes; 0 where it cannot be read.
inline double statusBytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    long long kilobytes = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kilobytes = std::strtoll(line + length + 1, nullptr, 10);
            break;
        }
    std::fclose(status);
    return double(kilobytes) * 1024;
}

inline double residentBytes() {
    return statusBytes("VmRSS");
}

// The most that was resident since the last resetResidentPeak().
inline double peakResidentBytes() {
    return statusBytes("VmHWM");
}

// Starts the peak again from what is resident now (Linux 4.0 and later).
inline void resetResidentPeak() {
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

} // namespace quenwick::bench
