/*
 * Turns a descriptor number received as text into a checked output for body bytes; take() has to
 * succeed before write(), which sends everything to the descriptor stored there.
 */
#include "fetch/BodyOutput.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick::fetch {

bool BodyOutput::take(const std::string& handle) {
    int fd = -1;
    const char* end = handle.data() + handle.size();
    const auto [last, problem] = std::from_chars(handle.data(), end, fd);
    // 0 to 2 are the pipes to the parent.
    if (problem != std::errc() || last != end || fd <= STDERR_FILENO)
        return false;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // A closed number, a pipe or a read-only descriptor fails here, before handle_ changes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    handle_ = fd;
    return true;
}

bool BodyOutput::write(const char* data, std::size_t size, std::string& error) {
    const int fd = static_cast<int>(handle_);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            return false;
        }
        // A write may take only part: with 10 bytes asked and 4 taken, the loop goes on with the
        // other 6.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void useBinaryStandardStreams() {}

} // namespace quenwick::fetch
