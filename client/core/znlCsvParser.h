#pragma once

#include "common/Error.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenwick {

namespace csv {

inline constexpr char Quote = '"';
inline constexpr char LineFeed = '\n';
inline constexpr char CarriageReturn = '\r';
inline constexpr char EndOfFile = 26; // Ctrl-Z: nothing after it is read
// A line longer than this (its text as read: no line end, no CR) fails the reading, so that an
// answer without line ends cannot fill the memory.
inline constexpr std::size_t MaxLineBytes = 64 * 1024;

// The splitting state machine, shared by SplitCsvLine and the fast target reader.
// `field` is a scratch buffer (its capacity is reused); `add` receives each field in order.
// The views passed to `add` are valid only during the call.
template <class Add> void splitLine(std::string_view text, char d, std::string& field, Add&& add) {
    enum class State { Start, Plain, Quoted, QuoteSeen };
    const std::size_t n = text.size();
    if (n == 0)
        return;
    State state = State::Start;
    field.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const bool last = i + 1 == n;
        switch (state) {
        case State::Start:
            field.clear();
            if (c == Quote) {
                state = State::Quoted;
            } else if (c == d) {
                add(std::string_view());
                if (last)
                    add(std::string_view());
            } else {
                field.push_back(c);
                state = State::Plain;
                if (last)
                    add(std::string_view(field));
            }
            break;
        case State::Plain:
            if (c == d) {
                add(std::string_view(field));
                if (last)
                    add(std::string_view());
                else
                    state = State::Start;
            } else {
                field.push_back(c);
                if (last)
                    add(std::string_view(field));
            }
            break;
        case State::Quoted:
            if (c == Quote) {
                if (last)
                    add(std::string_view(field));
                else if (text[i + 1] == d)
                    state = State::Plain; // the delimiter that follows ends the field
                else
                    state = State::QuoteSeen;
            } else {
                field.push_back(c);
            }
            break;
        case State::QuoteSeen:
            // Characters between a closing quote and the next quote are dropped.
            if (c == Quote) {
                field.push_back(Quote);
                state = State::Quoted;
            }
            break;
        }
    }
}

} // namespace csv

// The errors raised when a file cannot be opened or read; they name the file.
Error fileOpenError(const QString& path, const QString& reason);
Error fileReadError(const QString& path, const QString& reason);
// The error for a line longer than csv::MaxLineBytes; lines count from 1.
Error lineTooLongError(const QString& path, qsizetype lineNo);

// Appends the fields of one line to `list` (which is not emptied first). Bytes, not characters.
void SplitCsvLine(std::string_view text, std::vector<std::string>& list, char delimiter);

// Reads a delimiter-separated text file record by record; every physical line is one record.
class TznlCsvParser {
public:
    TznlCsvParser();
    ~TznlCsvParser();
    TznlCsvParser(const TznlCsvParser&) = delete;
    TznlCsvParser& operator=(const TznlCsvParser&) = delete;

    // 0: comma-separated, 1: tab-separated; other values change Format only.
    void SetFormat(std::uint8_t v);
    // Raises quenwick::Error naming the file when it cannot be opened.
    void Open(const QString& path);
    // Reads the next record into Line and Fields; false at the end of the file. Raises
    // quenwick::Error naming the line when it is longer than csv::MaxLineBytes.
    bool Next();
    void Close();

    bool AtFirstLine = false;
    bool SkipHeader = false;
    bool IsOpen = false;
    std::vector<std::string> Fields;
    std::string Line;
    std::uint8_t Format = 0;
    char Delimiter = ',';

private:
    bool atEnd();
    void readLine(std::string& out);
    bool fill();

    QFile Source;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool sawEndMark_ = false;
    qsizetype lineNo_ = 0;
};

} // namespace quenwick
