#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <string_view>

namespace quenwick {

// Classifies one raw response line as a service answer: case-sensitive substring tests in a fixed
// order ("username", "key", "not specified"/"targets found", "Error"). Data lines are tested too.
// Gives the message code (MessageCode 2 to 5) or nothing.
std::optional<int> CheckResponseLine(std::string_view line);

// The first place at or after `from` where one of those words may start and end inside `text`,
// or text.size(): a line none of whose places is such a place holds none of the words. One pass
// over a whole piece of the response costs less than a test of each line.
std::size_t nextAnswerWordPlace(std::string_view text, std::size_t from);

// The status request for every target and location. User name and key are percent-encoded
// (letters and digits unchanged), so neither can add to or cut the query.
QUrl statusRequestUrl(const QString& statusBase, const QString& userName, const QString& key, int rand);

// A fresh number from 0 to 9999 for the request's "rand" value.
int drawRequestRand();

} // namespace quenwick
