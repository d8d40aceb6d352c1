/*
 * Reads a major and a minor number from the first line of a text and orders versions by them. The
 * line is cut off, split into parts, and its first two parts are converted strictly; the
 * comparisons build on that result. Text that does not parse never counts as newer.
 */
#include "common/VersionCompare.h"

namespace quenwick {

namespace {

bool isBlank(QChar c) {
    return c.unicode() <= u' ';
}

// Decimal only, with an optional sign; hexadecimal forms are not version numbers.
std::optional<int> toInt(const QString& part) {
    if (part.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        const bool sign = i == 0 && (c == u'+' || c == u'-') && part.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    bool ok = false;
    // The loop above settles the form, toInt() the range: "2147483648" is refused here.
    const int value = part.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

void SplitString(QChar delimiter, QStringView text, QStringList& list) {
    list.clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString part;
        // A quoted part keeps delimiters and blanks. Without a closing quote it runs to the end of
        // the text.
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        part += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                part += text[i++];
            }
        } else {
            const qsizetype start = i;
            // May take nothing when a delimiter stands here, so "1..2" gives "1", an empty part
            // and "2". The delimiter is then consumed below, which keeps the loop moving.
            while (i < n && text[i] != delimiter && !isBlank(text[i]))
                ++i;
            part = text.mid(start, i - start).toString();
        }
        list.push_back(part);
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            // The loop would end without seeing the part after a final delimiter, so it is added
            // here: "1." gives "1" and an empty part.
            if (i + 1 == n)
                list.push_back(QString());
            ++i;
            skipBlanks();
        }
    }
}

// The result is a view into the caller's text and must not outlive it.
QStringView firstLine(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n')
            return text.left(i);
    }
    return text;
}

std::optional<VersionNumber> parseVersion(QStringView text) {
    QStringList parts;
    SplitString(u'.', firstLine(text), parts);
    // "2.10.7" gives 2 and 10, and "1 2" gives 1 and 2 because blanks separate too; "v2.1" and
    // "2.1-beta" are refused.
    if (parts.size() < 2)
        return std::nullopt;
    const auto major = toInt(parts[0]);
    const auto minor = toInt(parts[1]);
    if (!major || !minor)
        return std::nullopt;
    return VersionNumber{*major, *minor};
}

std::optional<int> compareVersions(QStringView a, QStringView b) {
    const auto va = parseVersion(a);
    const auto vb = parseVersion(b);
    if (!va || !vb)
        return std::nullopt;
    // The major number decides first, then the minor as a number, so 1.10 is newer than 1.9.
    const auto order = *va <=> *vb;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool isNewerVersion(QStringView offered, VersionNumber running) {
    const auto v = parseVersion(offered);
    return v && *v > running;
}

} // namespace quenwick
