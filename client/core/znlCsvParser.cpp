/*
 * Reads delimited text through a fixed buffer and splits each physical line into fields. Next asks
 * atEnd for data, which refills the buffer through fill when it is used up; readLine then gathers
 * one line, possibly from several chunks, and SplitCsvLine cuts it. Open must succeed before Next,
 * since atEnd throws without an open file.
 */
#include "client/core/znlCsvParser.h"

#include "common/Error.h"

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

Error lineTooLongError(const QString& path, qsizetype lineNo) {
    // One arg() call: a path holding "%3" must stay as it is.
    return Error(QStringLiteral("Line %1 of \"%2\" is longer than %3 KiB.")
                     .arg(QString::number(lineNo), path, QString::number(csv::MaxLineBytes / 1024)));
}

void SplitCsvLine(std::string_view text, std::vector<std::string>& list, char delimiter) {
    std::string field;
    // The views die with the call, so each field is copied. With a comma, the text a,"b,c", gives
    // three fields: a, then b,c and an empty one after the last delimiter.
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
    // Cleared first, so a failed open leaves the reader closed.
    IsOpen = false;
    Source.setFileName(path);
    if (!Source.open(QIODevice::ReadOnly))
        throw fileOpenError(path, Source.errorString());
    buffer_.resize(ReadChunk);
    pos_ = end_ = 0;
    sawEndMark_ = false;
    lineNo_ = 0;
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
    // The whole buffer is overwritten, which loses nothing because atEnd calls this when pos_ has
    // reached end_.
    const qint64 got = Source.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
    if (got < 0)
        throw Error(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(Source.fileName(), Source.errorString()));
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    // Nothing after a Ctrl-Z byte is ever read.
    if (const void* mark = std::memchr(buffer_.data(), csv::EndOfFile, end_)) {
        // A mark at offset 10 leaves ten bytes to read; one at offset 0 makes this call report the
        // end.
        end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.data());
        sawEndMark_ = true;
    }
    return end_ > 0;
}

bool TznlCsvParser::atEnd() {
    if (!IsOpen)
        throw Error(QStringLiteral("The CSV reader has no open file."));
    // More than a test: when this gives false, at least one unread byte is in the buffer, as
    // readLine needs.
    return pos_ == end_ && !fill();
}

namespace {

// Every carriage return is dropped: one before a line feed belongs to the line end, a lone one
// is not part of the text.
void appendWithoutCr(std::string& out, const char* from, std::size_t length) {
    // A carriage return goes whatever follows it, so a line end split between two chunks needs no
    // special case.
    while (const void* cr = std::memchr(from, csv::CarriageReturn, length)) {
        const std::size_t before = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
        out.append(from, before);
        from += before + 1;
        length -= before + 1;
    }
    out.append(from, length);
}

} // namespace

void TznlCsvParser::readLine(std::string& out) {
    out.clear();
    ++lineNo_;
    while (!atEnd()) {
        const char* from = buffer_.data() + pos_;
        const std::size_t available = end_ - pos_;
        const void* lineFeed = std::memchr(from, csv::LineFeed, available);
        const std::size_t length = lineFeed != nullptr
                                       ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - from)
                                       : available;
        appendWithoutCr(out, from, length);
        pos_ += length;
        // Checked after each piece, so the text can reach at most 64 + 64 = 128 KiB before the
        // error. Exactly 64 KiB passes.
        if (out.size() > csv::MaxLineBytes)
            throw lineTooLongError(Source.fileName(), lineNo_);
        if (lineFeed != nullptr) {
            ++pos_;
            return;
        }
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
    // An empty line adds no fields but still counts as a record.
    SplitCsvLine(Line, Fields, Delimiter);
    return true;
}

} // namespace quenwick
