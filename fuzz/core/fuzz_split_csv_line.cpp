// SplitCsvLine on arbitrary bytes (the first byte is the delimiter), and the quick answer-word
// test of CheckResponseLine against plain substring searches on the same bytes.
#include "client/core/StatusRequest.h"
#include "client/core/znlCsvParser.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::optional<int> plainCheck(std::string_view line) {
    const auto holds = [line](std::string_view w) { return line.find(w) != std::string_view::npos; };
    if (holds("username"))
        return 2;
    if (holds("key"))
        return 3;
    if (holds("not specified") || holds("targets found"))
        return 4;
    if (holds("Error"))
        return 5;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> fields{"kept"};
    quenwick::SplitCsvLine(line, fields, delimiter);
    assert(!fields.empty() && fields.front() == "kept");
    fields.erase(fields.begin());

    std::size_t bytes = 0;
    for (const std::string& f : fields)
        bytes += f.size();
    assert(bytes <= line.size()); // fields only ever lose bytes (quotes, delimiters, dropped text)

    if (line.empty())
        assert(fields.empty());
    if (!line.empty() && line.find(quenwick::csv::Quote) == std::string_view::npos && delimiter != '"') {
        // Without quotes a line is exactly its fields joined by the delimiter.
        std::string joined;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                joined += delimiter;
            joined += fields[i];
        }
        assert(joined == line);
    }

    assert(quenwick::CheckResponseLine(line) == plainCheck(line));
    return 0;
}
