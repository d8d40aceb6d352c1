#include "znlCsvParser.h"

#include "Error.h"

#include <algorithm>
#include <cstring>

namespace quenwick {

namespace {
constexpr std::size_t ReadChunk = 64 * 1024;
}

Error fileOpenError(const QString& path, const QString& reason) {
    return Error(QStringLiteral("Cannot open the file \"%1\": %2").arg(path, reason));
}

Error fileReadError(const QString& path, const QString& reason) {
    return Error(QStringLiteral("Cannot read the file \"%1\": %2").arg(path, reason));
}

void SplitCsvLine(std::string_view text, std::vector<std::string>& list, char delimiter) {
    std::string field;
    csv::splitLine(text, delimiter, field, [&list](std::string_view f) { list.emplace_back(f); });
}

TznlCsvParser::TznlCsvParser() {
    SetFormat(0);
}

TznlCsvParser::~TznlCsvParser() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; QFile releases the handle regardless.
    }
}

void TznlCsvParser::SetFormat(std::uint8_t v) {
    Format = v;
    if (v == 0)
        Delimiter = ',';
    else if (v == 1)
        Delimiter = '\t';
}

void TznlCsvParser::Open(const QString& path) {
    IsOpen = false;
    Source.setFileName(path);
    if (!Source.open(QIODevice::ReadOnly))
        throw fileOpenError(path, Source.errorString());
    buffer_.resize(ReadChunk);
    pos_ = end_ = 0;
    sawEndMark_ = false;
    AtFirstLine = true;
    IsOpen = true;
}

void TznlCsvParser::Close() {
    if (!IsOpen)
        return;
    IsOpen = false;
    Source.close();
}

bool TznlCsvParser::fill() {
    if (sawEndMark_)
        return false;
    const qint64 got = Source.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
    if (got < 0)
        throw Error(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(Source.fileName(), Source.errorString()));
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    // Nothing after a Ctrl-Z byte is ever read.
    if (const void* mark = std::memchr(buffer_.data(), csv::EndOfFile, end_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.data());
        sawEndMark_ = true;
    }
    return end_ > 0;
}

bool TznlCsvParser::atEnd() {
    if (!IsOpen)
        throw Error(QStringLiteral("The CSV reader has no open file."));
    return pos_ == end_ && !fill();
}

void TznlCsvParser::readLine(std::string& out) {
    out.clear();
    while (!atEnd()) {
        const char c = buffer_[pos_++];
        if (c == csv::LineFeed)
            return;
        if (c == csv::CarriageReturn) {
            // CR LF ends the line; a lone CR is dropped and the line goes on.
            if (!atEnd() && buffer_[pos_] == csv::LineFeed) {
                ++pos_;
                return;
            }
            continue;
        }
        out.push_back(c);
    }
}

bool TznlCsvParser::Next() {
    Fields.clear();
    if (AtFirstLine && SkipHeader && !atEnd()) {
        readLine(Line); // the header, dropped
        AtFirstLine = false;
    }
    if (atEnd())
        return false;
    readLine(Line);
    SplitCsvLine(Line, Fields, Delimiter);
    return true;
}

} // namespace quenwick
