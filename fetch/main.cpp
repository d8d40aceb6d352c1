// One GET for Tolvane or update, in a process of its own: the TLS stack and the parsing of what a
// server sends stay out of the long-running programs, and ending this process cancels the transfer.
// The request comes on standard input (never the command line, which every local user can read),
// the body goes into the file the parent handed down, the reports go to standard output.

#include "common/FetchProtocol.h"
#include "common/Version.h"
#include "fetch/BodyOutput.h"
#include "fetch/CurlHandles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace quenwick;
using Clock = std::chrono::steady_clock;

constexpr long maxRedirects = 10;
constexpr long receiveBuffer = 256 * 1024;
// The longest wait between two rounds of the loop in run(), also when the request sets no time
// limits.
constexpr int idlePollMs = 1000;

// One line, written whole; what a server chose (a reason phrase) cannot start another line.
void report(const char* kind, const std::string& text = {}) {
    std::string line = kind;
    if (!text.empty()) {
        line += ' ';
        for (const char c : text)
            line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    // One byte is kept for the newline, so the finished line has at most maxLine bytes.
    line.resize(std::min<std::size_t>(line.size(), fetch::maxLine - 1));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Output to a pipe is buffered; without the flush the parent would get progress lines late and
    // in batches.
    std::fflush(stdout);
}

std::string number(long long value) {
    return std::to_string(value);
}

// Four significant digits without trailing zeros: 1500 gives "1.5" and 30000 gives "30". From
// 10000 s on the exponent form appears, as in "1e+04".
std::string seconds(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(ms) / 1000.0);
    return text;
}

// Uses a larger unit only when it divides evenly: 2097152 gives "2 MiB", 2048 gives "2 KiB", 1536
// stays "1536 bytes".
std::string sizeText(long long bytes) {
    constexpr long long kib = 1024;
    constexpr long long mib = kib * kib;
    if (bytes >= mib && bytes % mib == 0)
        return number(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return number(bytes / kib) + " KiB";
    return number(bytes) + " bytes";
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

// The request after parsing. A 0 in stallMs or deadlineMs turns that limit off, but a 0 in
// maxBytes allows no body bytes at all. authorities may be empty.
struct Request {
    std::string url;
    std::string body;
    long long stallMs = 0;
    long long deadlineMs = 0;
    long long maxBytes = 0;
    std::string authorities;
};

// The next line must be "<name> <value>".
bool field(std::string_view& rest, std::string_view name, std::string& value) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // The length test comes first, so that line[name.size()] stays inside the line. The line is
    // already consumed here even if its name is wrong; the caller gives up then.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ')
        return false;
    value = std::string(line.substr(name.size() + 1));
    return !value.empty();
}

// Reads a field as a whole, non-negative decimal number. Eighteen digits fit a long long, so the
// conversion cannot overflow. "12x" fails because last stops before the end, "-5" because of the
// range test.
bool count(std::string_view& rest, std::string_view name, long long& value) {
    std::string text;
    if (!field(rest, name, text) || text.size() > 18)
        return false;
    const auto [last, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return problem == std::errc() && last == text.data() + text.size() && value >= 0;
}

// The fields come in one fixed order and each call moves input past its line. After the last field
// input holds just the authorities, whose size must equal the announced count; with a count of 0
// nothing may follow.
bool parse(std::string_view input, Request& request) {
    long long pem = 0;
    if (!field(input, fetch::urlField, request.url) || !field(input, fetch::bodyField, request.body) ||
        !count(input, fetch::stallField, request.stallMs) ||
        !count(input, fetch::deadlineField, request.deadlineMs) ||
        !count(input, fetch::maxField, request.maxBytes) || !count(input, fetch::caField, pem) ||
        static_cast<long long>(input.size()) != pem) {
        return false;
    }
    // An address is percent-encoded: a space or a control character is no part of one.
    if (std::any_of(request.url.begin(), request.url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return false;
    request.authorities = std::string(input);
    return true;
}

// Reads until the end of input, so the parent must close its side before the work can start. The
// limit is tested after each piece, which keeps the excess held in memory to one buffer.
bool readRequest(std::string& input) {
    char buffer[64 * 1024];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin)) {
        input.append(buffer, n);
        if (static_cast<long long>(input.size()) > fetch::maxRequest)
            return false;
    }
    return std::ferror(stdin) == 0;
}

// Text of nothing but white space gives an empty string; onHeader() relies on this to see the
// blank line that ends a head.
std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The prefix must be given in lower case, because only the characters of text are lowered. The
// cast is needed as std::tolower is undefined for negative values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

// One transfer, meant to run once. run() drives libcurl, which calls the static callbacks from
// inside curl_multi_perform on the same thread, so the shared fields need no lock. The callbacks
// note what they saw, and outcome() turns these notes into the closing report.
class Fetch {
public:
    Fetch(const Request& request, fetch::BodyOutput& body) : request_(request), body_(body) {}
    // Reports the outcome; the exit code.
    int run();

private:
    std::string configure();
    void outcome();
    bool overdue(Clock::time_point now);
    int waitMs(Clock::time_point now) const;

    static int onRequest(void* self, char* remoteIp, char* localIp, int remotePort, int localPort);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);

    // Held by reference: the request and the output must outlive this object.
    const Request& request_;
    fetch::BodyOutput& body_;
    // libcurl keeps pointers to this list, to authorities_ and to errorText_ instead of copies.
    // Members are destroyed in reverse order, so standing before easy_ lets them outlive the
    // handle.
    curl::List headers_;
    std::string authorities_;
    char errorText_[CURL_ERROR_SIZE] = {};
    curl::Multi multi_;
    curl::Easy easy_;

    Clock::time_point started_;
    // Moved on by each header line and body piece; the stall limit counts from here.
    Clock::time_point lastByte_;
    CURLcode result_ = CURLE_OK;
    // Once this is not empty the loop in run() ends. The time limits and the size limit both set
    // it.
    std::string stopReason_;
    std::string writeError_;
    // Set for each body piece and cleared once a round, so many small pieces in one round give a
    // single progress line.
    bool progressPending_ = false;

    long status_ = 0;              // of the answer being received
    std::string phrase_;           // its reason phrase
    long long announced_ = -1;     // its Content-Length, -1 while unknown
    bool bodyStarted_ = false;     // a 2xx head is complete: what fails from here on cuts the answer off
    bool refusedStatus_ = false;   // the body of a non-2xx answer was refused
    bool redirectPending_ = false; // a redirect's answer came and no request has followed it yet
    long long written_ = 0;
};

// Returns an empty string when the settings were taken, else the reason. The chain over ok skips
// the remaining options after the first refusal.
std::string Fetch::configure() {
    CURL* e = easy_.get();
    // Schemes are case-insensitive: "HtTpS:" is as secure as "https:" and must keep its rule.
    const bool secure = startsWithNoCase(request_.url, "https:");
    const std::string agent = std::string("Quenwick/") + version::text;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    // A proxy's own answer to CONNECT is not the server's head.
    ok = ok && curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK;
    // A redirect never leaves HTTPS for plain HTTP.
    ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Fetch::onRequest) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PREREQDATA, this) == CURLE_OK;
    // An answer without a status line has no status to judge it by.
    ok = ok && curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK;
    // This checks the certificate's chain, the next option its name against the host. Either one
    // alone would let another server answer for this one.
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receiveBuffer) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Fetch::onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Fetch::onBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK;
    // Unencoded bodies keep Content-Length comparable with the bytes written, so a cut-off answer shows.
    headers_.reset(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    ok = ok && headers_ && curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get()) == CURLE_OK;
    if (!request_.authorities.empty()) {
        // The system's authorities stay trusted beside the extra ones.
        const char* systemFile = nullptr;
        // The blob set below takes the place of libcurl's default bundle file, so that file's
        // contents go into it first.
        if (curl_easy_getinfo(e, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile != nullptr) {
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(systemFile, "rb"),
                                                                       &std::fclose);
            char buffer[64 * 1024];
            // A file that could not be opened leaves the pointer null, and the loop does not run.
            while (file) {
                const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
                if (n == 0)
                    break;
                authorities_.append(buffer, n);
            }
            // Without a final newline in the file, its last certificate would run into the first
            // line of the extra ones.
            authorities_ += '\n';
        }
        authorities_ += request_.authorities;
        // CURL_BLOB_NOCOPY makes libcurl read straight from authorities_, which must not change
        // from here until the transfer is over.
        curl_blob blob{authorities_.data(), authorities_.size(), CURL_BLOB_NOCOPY};
        ok = ok && curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
    }
    return ok ? std::string() : std::string("the transfer library refused its settings");
}

// The stall limit is tested first, so it gives the reason when both limits have passed. The result
// is also true when a reason was set earlier.
bool Fetch::overdue(Clock::time_point now) {
    using std::chrono::milliseconds;
    if (request_.stallMs > 0 && now - lastByte_ >= milliseconds(request_.stallMs))
        stopReason_ = "no data arrived for " + seconds(request_.stallMs) + " s";
    else if (request_.deadlineMs > 0 && now - started_ >= milliseconds(request_.deadlineMs))
        stopReason_ = "it took longer than " + seconds(request_.deadlineMs) + " s";
    return !stopReason_.empty();
}

// The time to the nearest limit, at most idlePollMs, plus one. With stallMs at 30000 and 29400 ms
// of silence it is 601; with both limits off, 1001. Past a limit it is 1, never zero or negative.
int Fetch::waitMs(Clock::time_point now) const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    long long wait = idlePollMs;
    if (request_.stallMs > 0)
        wait = std::min(wait, request_.stallMs - duration_cast<milliseconds>(now - lastByte_).count());
    if (request_.deadlineMs > 0)
        wait = std::min(wait, request_.deadlineMs - duration_cast<milliseconds>(now - started_).count());
    return static_cast<int>(std::max(wait, 0LL)) + 1;
}

// Returns 1 when the set-up fails and 0 once the transfer was tried, even if that failed: the
// closing report tells the result, not the exit code.
int Fetch::run() {
    if (!curl::globalInit()) {
        report(fetch::failedReport, "the transfer library cannot start");
        return 1;
    }
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_) {
        report(fetch::failedReport, "the transfer library cannot start");
        return 1;
    }
    if (const std::string refused = configure(); !refused.empty()) {
        report(fetch::failedReport, refused);
        return 1;
    }
    // The clocks start before the first perform, so both limits also cover name lookup and
    // connecting, when no byte has come yet.
    started_ = lastByte_ = Clock::now();
    // A local, so the easy handle leaves the multi handle before the members free them both.
    curl::Attached attached(multi_.get(), easy_.get());
    if (!attached.isAttached()) {
        report(fetch::failedReport, "the transfer library cannot start");
        return 1;
    }
    bool done = false;
    while (!done) {
        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
                result_ = message->data.result;
                done = true;
            }
        }
        // Stands before the exit test, so the last pieces are still reported ahead of the outcome.
        // An unknown length goes out as 0.
        if (progressPending_) {
            progressPending_ = false;
            report(fetch::progressReport, number(written_) + ' ' + number(std::max(announced_, 0LL)));
        }
        const Clock::time_point now = Clock::now();
        // done is tested first: a transfer that finished in this round is not failed by a limit
        // that passed meanwhile.
        if (done || !stopReason_.empty() || overdue(now))
            break;
        // Activity on the connection ends the wait early, so the time is only an upper bound.
        curl_multi_poll(multi_.get(), nullptr, 0, waitMs(now), nullptr);
    }
    outcome();
    return 0;
}

// Sends one closing report. The callbacks stop a transfer with a general write error, so the
// causes they noted are looked at before result_, which would say less.
void Fetch::outcome() {
    const auto failed = [](const std::string& reason) { report(fetch::failedReport, reason); };
    if (!writeError_.empty())
        return report(fetch::unwritableReport, writeError_);
    if (!stopReason_.empty())
        return failed(stopReason_);

    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    const std::string detail = errorText_[0] != '\0' ? trimmed(errorText_) : curl_easy_strerror(result_);
    // A 404 with a body is stopped by onBody() and leaves refusedStatus_; a 404 without one ends
    // with CURLE_OK and is caught by its code. Either way the server's status is told instead of a
    // library error.
    if (refusedStatus_ || (result_ == CURLE_OK && code != 0 && !isSuccess(code))) {
        std::string text = "the server answered " + number(code);
        if (!phrase_.empty())
            text += ' ' + phrase_;
        return failed(text);
    }
    // With 400 bytes written the text says "after 400 of 1000 bytes" when a length was announced,
    // else "after 400 bytes".
    if (result_ != CURLE_OK && bodyStarted_) {
        const std::string of = announced_ >= 0 ? " of " + number(announced_) : std::string();
        return failed("the answer was cut off after " + number(written_) + of + " bytes (" + detail + ")");
    }
    if (result_ == CURLE_TOO_MANY_REDIRECTS)
        return failed("it was redirected more than " + number(maxRedirects) + " times");
    // The redirect rule fails the next request before it is sent; the same code also stands for
    // other refusals (an answer without a status line, a first address of another scheme).
    if (result_ == CURLE_UNSUPPORTED_PROTOCOL && redirectPending_)
        return failed("a redirect to a less safe address was refused (" + detail + ")");
    if (result_ != CURLE_OK)
        return failed(detail);
    if (code == 0)
        return failed("the server sent no HTTP answer");
    // libcurl already fails a short body; this guards the promise the file rests on.
    if (announced_ >= 0 && announced_ != written_)
        return failed("the answer was cut off after " + number(written_) + " of " + number(announced_) +
                      " bytes");
    report(fetch::doneReport, number(written_));
}

// libcurl calls this when the connection is ready, just before a request is sent. A redirect
// refused by its scheme never gets this far, so redirectPending_ stays set for outcome().
int Fetch::onRequest(void* self, char*, char*, int, int) {
    static_cast<Fetch*>(self)->redirectPending_ = false;
    return CURL_PREREQFUNC_OK;
}

// Gets one header line a call, the blank line that ends a head included. Returning n accepts the
// line; another count makes libcurl stop the transfer.
size_t Fetch::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& f = *static_cast<Fetch*>(self);
    const size_t n = size * count;
    const std::string line = trimmed(std::string_view(data, n));
    f.lastByte_ = Clock::now();
    if (line.compare(0, 5, "HTTP/") == 0) { // a new answer: a redirect's, or the final one
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        // "HTTP/1.1 404 Not Found" has blanks at 8 and 12, giving "404" and "Not Found". "HTTP/2
        // 200" has no second blank: the count then becomes huge, substr takes the rest, and the
        // phrase is empty.
        const std::string code =
            first == std::string::npos ? std::string() : line.substr(first + 1, second - first - 1);
        f.status_ = std::strtol(code.c_str(), nullptr, 10);
        f.phrase_ = second == std::string::npos ? std::string() : line.substr(second + 1);
        // The length a redirect announced must not be held against the answer that follows it.
        f.announced_ = -1;
        f.redirectPending_ = false;
        return n;
    }
    if (f.bodyStarted_) // trailers after a chunked body change nothing
        return n;
    const std::size_t colon = line.find(':');
    const std::string name = colon == std::string::npos ? std::string() : trimmed(line.substr(0, colon));
    // The size test together with the prefix test makes this a match of the whole name.
    if (name.size() == 14 && startsWithNoCase(name, "content-length")) {
        const std::string value = trimmed(line.substr(colon + 1));
        long long length = -1;
        const auto [last, problem] = std::from_chars(value.data(), value.data() + value.size(), length);
        // A value that is not one plain number, such as "12, 12", counts as unknown, and the
        // comparisons with the length are then skipped.
        f.announced_ =
            problem == std::errc() && last == value.data() + value.size() && !value.empty() ? length : -1;
        return n;
    }
    // libcurl follows the Location of any 3xx answer.
    if (f.status_ >= 300 && f.status_ <= 399 && name.size() == 8 && startsWithNoCase(name, "location")) {
        f.redirectPending_ = true;
        return n;
    }
    // The blank line completes the head, so a too large answer is refused before a body byte is
    // written. An unknown length of -1 passes here and is left to the count in onBody().
    if (line.empty() && isSuccess(f.status_)) {
        if (f.announced_ > f.request_.maxBytes) {
            f.stopReason_ = "the answer is larger than " + sizeText(f.request_.maxBytes);
            return 0;
        }
        f.bodyStarted_ = true;
    }
    return n;
}

size_t Fetch::onBody(char* data, size_t size, size_t count, void* self) {
    auto& f = *static_cast<Fetch*>(self);
    const size_t n = size * count;
    f.lastByte_ = Clock::now();
    if (!isSuccess(f.status_)) { // only the status line and its phrase matter
        f.refusedStatus_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Tested before writing, so the file never gets more than maxBytes: with 900 written and a
    // limit of 1000, a piece of 200 is refused whole.
    if (f.written_ + static_cast<long long>(n) > f.request_.maxBytes) {
        f.stopReason_ = "the answer is larger than " + sizeText(f.request_.maxBytes);
        return CURL_WRITEFUNC_ERROR;
    }
    if (!f.body_.write(data, n, f.writeError_))
        return CURL_WRITEFUNC_ERROR;
    // Counted only after the whole piece was written. A failed write may have left part of its
    // piece in the file, which this number does not include.
    f.written_ += static_cast<long long>(n);
    f.progressPending_ = true;
    return n;
}

} // namespace

// The binary mode must be set before the first read, or changed line ends could break the size
// check on the authorities. Exit code 2 means that no transfer was tried.
int main() {
    fetch::useBinaryStandardStreams();
    std::string input;
    Request request;
    fetch::BodyOutput body;
    // The order matters: parse() needs the complete input, and take() needs the handle text that
    // parse() stored.
    if (!readRequest(input) || !parse(input, request) || !body.take(request.body)) {
        report(fetch::failedReport, "the download helper got a request it cannot read");
        return 2;
    }
    return Fetch(request, body).run();
}
