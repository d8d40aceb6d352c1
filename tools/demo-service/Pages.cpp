/*
 * Builds complete HTML pages in memory, passing the title through the escaper for both the head
 * and the heading while the body markup is appended untouched.
 */
#include "tools/demo-service/Pages.h"

namespace demo {

// Works in one pass over the input, so an ampersand it writes is not escaped again: R&D becomes
// R&amp;D. Both quote characters are replaced too, which lets the result sit inside an attribute
// value.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string htmlPage(std::string_view title, std::string_view bodyHtml) {
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
    out += htmlEscape(title);
    out += " - Zarnell</title></head>\n<body>\n<h1>";
    out += htmlEscape(title);
    out += "</h1>\n";
    out += bodyHtml;
    out += "\n<hr><p><a href=\"/\">Zarnell</a> | <a href=\"/contact/\">Contact</a> | "
           "<a href=\"/help/windows.quenwick.html\">Quenwick for Windows</a></p>\n</body></html>\n";
    return out;
}

} // namespace demo
