#include "StatusRequest.h"

#include "StatusMessages.h"

#include <QRandomGenerator>

namespace quenwick {

std::optional<int> CheckResponseLine(std::string_view line) {
    const auto holds = [line](std::string_view word) { return line.find(word) != std::string_view::npos; };
    if (holds("username"))
        return MsgWrongUsername;
    if (holds("key"))
        return MsgWrongKey;
    if (holds("not specified") || holds("targets found"))
        return MsgNoTargets;
    if (holds("Error"))
        return MsgServiceError;
    return std::nullopt;
}

QUrl StatusRequestUrl(const QString& statusBase, const QString& userName, const QString& key, int rand) {
    const QByteArray url = statusBase.toUtf8() +
                           "/textserver.php?format=csv&target=all&location=all&method=getStatus&showids=1" +
                           "&username=" + QUrl::toPercentEncoding(userName) +
                           "&key=" + QUrl::toPercentEncoding(key) + "&showsuspended=1" +
                           "&rand=" + QByteArray::number(rand);
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

int DrawRequestRand() {
    return static_cast<int>(QRandomGenerator::global()->bounded(10000));
}

} // namespace quenwick
