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

// The status request for every target and location. User name and key are percent-encoded
// (letters and digits unchanged), so neither can add to or cut the query.
QUrl StatusRequestUrl(const QString& statusBase, const QString& userName, const QString& key, int rand);

// A fresh number from 0 to 9999 for the request's "rand" value.
int DrawRequestRand();

} // namespace quenwick
