#pragma once

#include <cstddef>
#include <string>

namespace quenwick::fetch {

// The file the parent opened for the body and handed down; the helper never opens a path itself.
class BodyOutput {
public:
    BodyOutput() = default;
    BodyOutput(const BodyOutput&) = delete;
    BodyOutput& operator=(const BodyOutput&) = delete;

    // Takes the handle the request names; false when it is no file open for writing.
    bool take(const std::string& handle);
    // All of it or false, with the system's reason.
    bool write(const char* data, std::size_t size, std::string& error);

private:
    long long handle_ = -1;
};

// Standard input and output carry bytes as they are.
void useBinaryStandardStreams();

} // namespace quenwick::fetch
