/*
 * Turns a handle value received as text into the output for body bytes and sets the standard
 * streams to binary; take() has to succeed before write(), which uses the handle stored there.
 */
#include "fetch/BodyOutput.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace quenwick::fetch {

bool BodyOutput::take(const std::string& handle) {
    std::uintptr_t value = 0;
    const char* end = handle.data() + handle.size();
    const auto [last, problem] = std::from_chars(handle.data(), end, value);
    if (problem != std::errc() || last != end || value == 0)
        return false;
    const HANDLE file = reinterpret_cast<HANDLE>(value);
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    handle_ = static_cast<long long>(value);
    return true;
}

bool BodyOutput::write(const char* data, std::size_t size, std::string& error) {
    const HANDLE file = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle_));
    while (size > 0) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so large sizes go out in pieces of at most 1 GiB.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            error = "system error " + std::to_string(GetLastError());
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void useBinaryStandardStreams() {
    // Text mode would turn each \n written into \r\n and alter the bytes read.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace quenwick::fetch
