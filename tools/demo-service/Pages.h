#pragma once

#include <string>
#include <string_view>

namespace demo {

std::string htmlEscape(std::string_view text);

// A complete small page; `bodyHtml` is inserted as it is, so escape what goes into it.
std::string htmlPage(std::string_view title, std::string_view bodyHtml);

} // namespace demo
