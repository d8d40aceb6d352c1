/*
 * An HTTP server that imitates a website monitoring service: it answers status polls from a
 * scripted scenario, serves help pages and release files, and can spoil its answers on request.
 * The ordinary handlers build a body and pass it to `deliver`, which looks up a fault for the path
 * and sends the answer whole, late, cut or endless. Handlers below `/_control/` change the
 * scenario, the queue, the faults and the version while the server runs. The worker threads share
 * that state under `mutex_`, with `largeMutex_` for the cache of big answers and `sleepMutex_` for
 * interruptible waits. Call `bind` before `run`, which blocks until another thread calls `stop`.
 */
#include "tools/demo-service/DemoServer.h"

#include "common/Error.h"
#include "tools/demo-service/Pages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace demo {

namespace {

constexpr const char* textPlain = "text/plain; charset=utf-8";
constexpr const char* textHtml = "text/html; charset=utf-8";
constexpr size_t logLimit = 10000;
// The defaults below apply when a fault carries no `ms` of its own, that is, when it is 0.
constexpr int defaultStallMs = 60000;
constexpr int defaultTrickleMs = 100;
constexpr int defaultResetPauseMs = 100; // lets the part already sent reach the client before the reset

// The body is shared because httplib calls a content provider after the handler has returned; the
// copy of the pointer in the provider keeps the text alive until then.
std::shared_ptr<const std::string> makeBody(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

std::string percentDecoded(std::string_view s) {
    // A '+' is a blank in a query; an encoded one (%2B) stays a '+'.
    QByteArray text(s.data(), qsizetype(s.size()));
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text).toStdString();
}

std::string jsonText(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

void controlError(httplib::Response& res, int code, const std::string& message) {
    res.status = code;
    res.set_content(message + "\n", textPlain);
}

void ok(httplib::Response& res) {
    res.set_content("ok\n", textPlain);
}

// Returns the port in host byte order, or -1 for another family such as a Unix socket, which lies
// outside the range of real ports.
int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// httplib owns the socket and closes it when the handler returns. Swap the connection for an
// unconnected socket under the same descriptor: the close with zero linger sends a reset right
// away, and httplib's later writes and close land on the stand-in, never on a reused descriptor.
bool resetConnection(const httplib::Request& req) {
    // `sysconf` may return -1 or a huge number, so the scan over descriptors stops at 65536 in
    // either case.
    const long limit = sysconf(_SC_OPEN_MAX);
    for (int fd = 0; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
        sockaddr_storage peer{};
        sockaddr_storage local{};
        socklen_t peerLen = sizeof peer;
        socklen_t localLen = sizeof local;
        // This fails for unused descriptors, plain files and the listening socket, which leaves
        // connected sockets to compare.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0)
            continue;
        // Both ends must match, since several connections share the server's local port.
        if (portOf(peer) != req.remote_port || portOf(local) != req.local_port)
            continue;
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        const int standIn = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (standIn < 0)
            return false;
        const bool swapped = dup2(standIn, fd) >= 0;
        close(standIn);
        return swapped;
    }
    return false;
}

// Maps the names accepted by `/_control/fault` to kinds; an unknown name gives no value, which the
// caller answers with a 400.
std::optional<Fault::Kind> faultKind(const std::string& name) {
    static const std::map<std::string, Fault::Kind> kinds{
        {"delay", Fault::Kind::Delay},          {"stall", Fault::Kind::Stall},
        {"trickle", Fault::Kind::Trickle},      {"reset", Fault::Kind::Reset},
        {"short", Fault::Kind::Short},          {"status", Fault::Kind::Status},
        {"reset-body", Fault::Kind::ResetBody}, {"chunked-cut", Fault::Kind::ChunkedCut},
        {"endless", Fault::Kind::Endless},      {"size", Fault::Kind::Size}};
    const auto it = kinds.find(name);
    if (it == kinds.end())
        return std::nullopt;
    return it->second;
}

// The answer repeated, at least `atLeast` bytes and a whole number of answers long, so that a piece
// taken at any offset modulo its length continues the pattern; an empty answer repeats 'x'.
std::shared_ptr<const std::string> repeatedBlock(const std::string& body, size_t atLeast) {
    const std::string unit = body.empty() ? std::string("x") : body;
    std::string block;
    // The loop ends less than one unit past `atLeast`, so this reserve is enough. A 30000-byte
    // answer with `atLeast` 65536 is repeated three times, giving 90000 bytes.
    block.reserve(atLeast + unit.size());
    while (block.size() < atLeast)
        block += unit;
    return std::make_shared<const std::string>(std::move(block));
}

std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Workers log at the same time, and plain `localtime` would have them share one static buffer.
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

} // namespace

// Hides the value of each `key` parameter before a target is logged: `/a?user=x&key=y&b=1` becomes
// `/a?user=x&key=***&b=1`. The rest is copied as received, still encoded.
std::string maskedTarget(const std::string& target) {
    const auto q = target.find('?');
    if (q == std::string::npos)
        return target;
    std::string out = target.substr(0, q + 1);
    size_t start = q + 1;
    // `start` may equal the length after a trailing '&'; that round adds an empty pair and ends
    // the loop.
    while (start <= target.size()) {
        size_t end = target.find('&', start);
        if (end == std::string::npos)
            end = target.size();
        const std::string_view pair(target.data() + start, end - start);
        const auto eq = pair.find('=');
        // The name is decoded before the comparison, so `k%65y=...` is masked as well. A pair
        // without '=' has no value to hide and is copied.
        if (eq != std::string_view::npos && percentDecoded(pair.substr(0, eq)) == "key") {
            out += pair.substr(0, eq + 1);
            out += "***";
        } else {
            out += pair;
        }
        if (end == target.size())
            break;
        out += '&';
        start = end + 1;
    }
    return out;
}

bool isLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return v6.s6_addr[12] == 127;
    }
    return false;
}

// User and key must be settled before `routes` is called, because the account page is built there
// once with the user name in it.
DemoServer::DemoServer(Options options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
    // A user or key marked as given wins over the scenario's; `/_control/scenario` applies the
    // same rule.
    if (!options_.userGiven && options_.scenario.user)
        options_.user = *options_.scenario.user;
    if (!options_.keyGiven && options_.scenario.key)
        options_.key = *options_.scenario.key;
    // Stalled and trickling answers hold a worker each; keep plenty so polls still get through.
    server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
    // A kept-open connection holds a worker while httplib waits for its next request, so idle ones
    // are let go after two seconds.
    server_->set_keep_alive_timeout(2);
    routes();
    controlRoutes();
    if (options_.largeTargets > 0 && options_.largeLocations > 0)
        largeAnswer({true, true}); // ready before the first poll
}

// Defined here, where `httplib::Server` is a complete type, which destroying it through `server_`
// requires.
DemoServer::~DemoServer() = default;

// Returns the port actually in use. With port 0 the system picks a free one, so the caller learns
// it only from this result; failure throws.
int DemoServer::bind() {
    const int port = options_.port == 0
                         ? server_->bind_to_any_port(options_.bind)
                         : (server_->bind_to_port(options_.bind, options_.port) ? options_.port : -1);
    if (port <= 0)
        throw quenwick::Error(QStringLiteral("cannot listen on %1 port %2")
                                  .arg(QString::fromStdString(options_.bind))
                                  .arg(options_.port));
    return port;
}

// Serves on the socket opened by `bind` and returns once the server has been stopped.
void DemoServer::run() {
    server_->listen_after_bind();
}

void DemoServer::stop() {
    // The flag is set before `sleepMutex_` is briefly taken. A thread in `pause` holds that mutex
    // between checking the flag and starting to wait, so it either sees the flag or is already
    // waiting when the notification comes. Without the lock the wake-up could fall into that gap
    // and be lost.
    stopping_ = true;
    { std::lock_guard lock(sleepMutex_); }
    sleepCv_.notify_all();
    server_->stop();
}

// Waits up to `ms` milliseconds and returns true if the time ran out, false if `stop` cut it
// short. `deliver` and its providers give up the answer on false, so a long stall does not hold up
// the shutdown.
bool DemoServer::pause(int ms) {
    std::unique_lock lock(sleepMutex_);
    return !sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void DemoServer::logRequest(const httplib::Request& req) {
    const std::string line = req.method + " " + maskedTarget(req.target);
    std::fprintf(stderr, "%s %s %s\n", nowText().c_str(), req.remote_addr.c_str(), line.c_str());
    std::fflush(stderr);
    // Control requests are printed but not stored, so reading the log through `/_control/log` does
    // not change it.
    if (req.path.rfind("/_control/", 0) == 0)
        return;
    std::lock_guard lock(mutex_);
    log_.push_back(line);
    // Each call adds one line, so removing one is enough to keep the limit.
    if (log_.size() > logLimit)
        log_.pop_front();
}

// Looks for a fault set for this exact path and falls back to "*", which covers the other paths.
// The fault is copied out so the caller can use it without the lock.
bool DemoServer::takeFault(const std::string& path, Fault& fault) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end())
        it = faults_.find("*");
    if (it == faults_.end())
        return false;
    fault = it->second;
    // A count of 0 means the fault stays until it is deleted. With 2, the first request lowers it
    // to 1, the second lowers it to 0 and removes the entry, and a third no longer finds it.
    if (it->second.times > 0 && --it->second.times == 0)
        faults_.erase(it);
    return true;
}

// The last step of the ordinary handlers. Faults that replace or reframe the answer are handled in
// the first switch; stall, trickle and short pass through it and act later, inside the content
// provider. It takes `mutex_` through `takeFault`, so callers must not hold that mutex.
void DemoServer::deliver(const httplib::Request& req, httplib::Response& res, int code, const char* type,
                         Body body) {
    Fault fault;
    const bool faulty = takeFault(req.path, fault);
    if (faulty) {
        switch (fault.kind) {
        case Fault::Kind::Delay:
            // False means the server is stopping, so no answer is prepared.
            if (!pause(fault.ms))
                return;
            break;
        case Fault::Kind::Status:
            code = fault.code;
            body = makeBody("Internal Server Error\r\n");
            type = textPlain;
            break;
        case Fault::Kind::Reset:
            if (!resetConnection(req))
                std::fprintf(stderr, "could not reset the connection of %s\n", req.path.c_str());
            res.status = 500;
            return;
        case Fault::Kind::ResetBody:
        case Fault::Kind::ChunkedCut:
        case Fault::Kind::Endless:
        case Fault::Kind::Size:
            res.status = code;
            deliverCut(req, res, type, std::move(body), fault);
            return;
        case Fault::Kind::Stall:
        case Fault::Kind::Trickle:
        case Fault::Kind::Short:
            break;
        }
    }
    res.status = code;
    // With no bytes to hold back, stall, trickle and short do not apply here. Returning early also
    // keeps `body->size() - 1` below from wrapping around.
    if (body->empty()) {
        res.set_content(std::string(), type);
        return;
    }
    // Bodies go out through a provider with a known length: no copy of large answers, no
    // compression, and the faults below can stop part way.
    const Fault::Kind kind = faulty ? fault.kind : Fault::Kind::Delay;
    res.set_content_provider(
        body->size(), type, [this, body, kind, fault](size_t offset, size_t length, httplib::DataSink& sink) {
            switch (kind) {
            case Fault::Kind::Stall:
                // The client already has the headers with the full length but gets no byte of the
                // body; returning false then drops the connection.
                pause(fault.ms > 0 ? fault.ms : defaultStallMs);
                return false;
            case Fault::Kind::Short: {
                // At least one byte is held back, so the answer is short of its announced length.
                // For a 100-byte body, `bytes` 500 sends 99, and without `bytes` 50 are sent.
                const size_t cut = fault.bytes >= 0
                                       ? std::min(static_cast<size_t>(fault.bytes), body->size() - 1)
                                       : body->size() / 2;
                if (offset < cut)
                    sink.write(body->data() + offset, cut - offset);
                return false;
            }
            case Fault::Kind::Trickle: {
                const size_t chunk = fault.bytes > 0 ? static_cast<size_t>(fault.bytes) : 1;
                // httplib calls again with a higher offset until the length is reached. At one
                // byte every 100 ms, a 50-byte body takes about 5 seconds; `length` limits the
                // last piece.
                sink.write(body->data() + offset, std::min(chunk, length));
                return pause(fault.ms > 0 ? fault.ms : defaultTrickleMs);
            }
            default:
                sink.write(body->data() + offset, length);
                return true;
            }
        });
}

// The faults that change how the body is framed: no length, chunks without their end, no end at all,
// or a body of a chosen size.
void DemoServer::deliverCut(const httplib::Request& req, httplib::Response& res, const char* type, Body body,
                            const Fault& fault) {
    constexpr size_t piece = 64 * 1024;
    const size_t half = body->size() / 2;
    // Unlike the short fault, the part may be the whole body, because here the missing end of the
    // framing, not a byte count, marks the answer as incomplete.
    const size_t part = fault.bytes >= 0 ? std::min(static_cast<size_t>(fault.bytes), body->size()) : half;
    switch (fault.kind) {
    case Fault::Kind::ResetBody:
        // No Content-Length: only the reset tells the client that the answer is incomplete.
        res.set_content_provider(type, [this, &req, body, part, fault](size_t, httplib::DataSink& sink) {
            // One call sends the whole part and returns false, so the offset is not needed. `req`
            // may be captured by reference because httplib runs the provider while the request
            // still exists.
            sink.write(body->data(), part);
            if (pause(fault.ms > 0 ? fault.ms : defaultResetPauseMs) && !resetConnection(req))
                std::fprintf(stderr, "could not reset the connection of %s\n", req.path.c_str());
            return false;
        });
        return;
    case Fault::Kind::ChunkedCut:
        res.set_chunked_content_provider(type, [body, part](size_t offset, httplib::DataSink& sink) {
            // A part of 0 writes nothing, since in chunked coding a chunk of length zero would
            // mark the regular end.
            if (offset == 0 && part > 0)
                sink.write(body->data(), part);
            return false; // the closing chunk never comes
        });
        return;
    case Fault::Kind::Endless: {
        const Body block = repeatedBlock(*body, piece);
        res.set_content_provider(type, [this, block](size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes sent so far, so the remainder picks up the pattern where
            // the last write left it.
            const size_t at = offset % block->size();
            // The flag is checked on each call; otherwise a client that keeps reading would hold
            // its worker past `stop`.
            return !stopping_ && sink.write(block->data() + at, block->size() - at);
        });
        return;
    }
    case Fault::Kind::Size: {
        // Without `bytes` the answer keeps its own length. With an empty body and `bytes` 200000,
        // the 65536-byte block goes out three times, followed by a piece of 3392 bytes.
        const size_t size = fault.bytes >= 0 ? static_cast<size_t>(fault.bytes) : body->size();
        if (size == 0) {
            res.set_content(std::string(), type);
            return;
        }
        const Body block = repeatedBlock(*body, piece);
        res.set_content_provider(size, type,
                                 [this, block](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const size_t at = offset % block->size();
                                     const size_t n = std::min(length, block->size() - at);
                                     return !stopping_ && sink.write(block->data() + at, n);
                                 });
        return;
    }
    default:
        return;
    }
}

// Generates the big answer once for each combination of sizes and row options and hands out the
// cached text afterwards. The lock is held while generating, so a second caller waits for the
// result instead of repeating the work. A body already handed out outlives a cleared cache, as the
// pointer is shared.
DemoServer::Body DemoServer::largeAnswer(RowOptions rowOptions) {
    std::lock_guard lock(largeMutex_);
    const auto key = std::make_tuple(options_.largeTargets, options_.largeLocations, rowOptions.showIds,
                                     rowOptions.showSuspended);
    auto& cached = largeCache_[key];
    if (!cached)
        cached = makeBody(generateLargeAnswer(options_.largeTargets, options_.largeLocations, rowOptions));
    return cached;
}

// Answers a poll. Queued steps come first, then the request is checked, and a valid one gets the
// large answer if that is switched on or else the current scenario step.
void DemoServer::status(const httplib::Request& req, httplib::Response& res) {
    const RowOptions rowOptions{req.get_param_value("showids") == "1",
                                req.get_param_value("showsuspended") == "1"};
    Body body;
    {
        std::unique_lock lock(mutex_);
        ++polls_;
        const std::string user = req.get_param_value("username");
        const std::string key = req.get_param_value("key");
        // Queued steps are served before the user and key are looked at and leave `position_`
        // alone, so the scenario continues where it was.
        if (!queued_.empty()) {
            body = makeBody(renderStep(options_.scenario, queued_.front(), rowOptions));
            queued_.pop_front();
        } else if (req.get_param_value("format") != "csv" || req.get_param_value("method") != "getStatus") {
            body = makeBody(answerText(Answer::Failure) + "\r\n");
        } else if (user.empty()) {
            // The order of the checks decides which message is sent: a wrong user with no key gets
            // the wrong-user answer, not the missing-key one.
            body = makeBody(answerText(Answer::MissingUser) + "\r\n");
        } else if (user != options_.user) {
            body = makeBody(answerText(Answer::WrongUser) + "\r\n");
        } else if (key.empty()) {
            body = makeBody(answerText(Answer::MissingKey) + "\r\n");
        } else if (key != options_.key) {
            body = makeBody(answerText(Answer::WrongKey) + "\r\n");
        } else if (options_.largeTargets > 0 && options_.largeLocations > 0) {
            // Generating can take long, and other requests need `mutex_` in the meantime.
            // `largeAnswer` uses its own lock.
            lock.unlock();
            body = largeAnswer(rowOptions);
        } else {
            const auto& steps = options_.scenario.steps;
            // `position_` moves on below, so the step just served is kept for `details`, whose
            // table then agrees with the last scenario poll.
            lastServed_ = position_;
            body = makeBody(renderStep(options_.scenario, steps[position_], rowOptions));
            // With three steps the polls get 0, 1, 2 and then 2 again and again, or 0 once more if
            // the scenario loops. `position_` thus stays a valid index, provided there is at least
            // one step.
            if (position_ + 1 < steps.size())
                ++position_;
            else if (options_.scenario.loop)
                position_ = 0;
        }
    }
    // Sent after the lock is released, because `takeFault` takes `mutex_` itself and a delay would
    // block the other requests.
    deliver(req, res, 200, textPlain, std::move(body));
}

void DemoServer::versionOrNotes(const httplib::Request& req, httplib::Response& res) {
    // The presence of `ver` is enough, whatever its value: it selects the bare version number
    // instead of the notes page.
    if (req.has_param("ver")) {
        std::string version;
        {
            std::lock_guard lock(mutex_);
            version = options_.version;
        }
        deliver(req, res, 200, textPlain, makeBody(version + "\r\n"));
        return;
    }
    std::string version;
    {
        // Copied under the lock, since `/_control/version` may replace the string at the same
        // moment.
        std::lock_guard lock(mutex_);
        version = options_.version;
    }
    // The version can be set by a control request to any text, so it is escaped before going into
    // the page.
    const std::string v = htmlEscape(version);
    deliver(req, res, 200, textHtml,
            makeBody(htmlPage("Quenwick for Windows: release notes",
                              "<h2>Version " + v +
                                  "</h2>\n<ul><li>Faster status polls.</li><li>Quieter alerts during Do Not "
                                  "Disturb hours.</li><li>Fixes in the options dialog.</li></ul>\n<p>The "
                                  "program offers the update itself when it starts.</p>")));
}

void DemoServer::details(const httplib::Request& req, httplib::Response& res) {
    const std::string idText = req.get_param_value("id");
    int id = 0;
    const char* end = idText.data() + idText.size();
    const auto [ptr, ec] = std::from_chars(idText.data(), end, id);
    // The whole text must be a number that fits an int. "12a" stops at the 'a', so `ptr` is not
    // the end, and "99999999999" reports a range error; both get a 400.
    if (idText.empty() || ec != std::errc() || ptr != end) {
        deliver(req, res, 400, textHtml,
                makeBody(htmlPage("Target details",
                                  "<p>The target id \"" + htmlEscape(idText) + "\" is not a number.</p>")));
        return;
    }
    std::string html;
    int code = 200;
    {
        std::lock_guard lock(mutex_);
        const Scenario& s = options_.scenario;
        // The pointer leads into the scenario, which a control request may replace, so the page is
        // finished before the lock is released.
        const Target* target = s.findTarget(id);
        if (!target) {
            code = 404;
            html = htmlPage("Target details", "<p>No target with id " + std::to_string(id) + ".</p>");
        } else {
            const Step& step = s.steps[lastServed_];
            std::string table = "<table border=\"1\"><tr><th>Location</th><th>State</th></tr>\n";
            for (const std::string& location : s.locationsOf(*target))
                table += "<tr><td>" + htmlEscape(location) + "</td><td>" +
                         stateWord(s.stateAt(step, *target, location)) + "</td></tr>\n";
            table += "</table>";
            html =
                htmlPage(target->label, "<p>Target " + std::to_string(id) + ": <b>" +
                                            htmlEscape(target->label) + "</b> (" + htmlEscape(target->host) +
                                            ", " + htmlEscape(target->check) + ")</p>\n" + table);
        }
    }
    deliver(req, res, code, textHtml, makeBody(std::move(html)));
}

// Sends an archive or its signature from the releases folder. The name must match the pattern, and
// the resolved path must then lie directly in that folder; the second check catches links, which
// the name alone cannot show.
void DemoServer::release(const httplib::Request& req, httplib::Response& res) {
    static const std::regex name(R"(tolvane_[^/\\]+\.7z(\.minisig)?)");
    const std::string file = req.matches[1];
    namespace fs = std::filesystem;
    std::error_code ec;
    // `canonical` resolves links and fails if the folder does not exist. An unset folder leaves
    // the root empty, so both cases end in the 404 below.
    const fs::path root = options_.releases.empty() ? fs::path() : fs::canonical(options_.releases, ec);
    if (root.empty() || ec || !std::regex_match(file, name)) {
        deliver(req, res, 404, textPlain, makeBody("Not Found\r\n"));
        return;
    }
    // The weak form accepts a file that does not exist, which leaves a missing file to the 404
    // further down.
    const fs::path wanted = fs::weakly_canonical(root / file, ec);
    const auto rel = wanted.lexically_relative(root);
    // Both paths are resolved by now, so a link to a file elsewhere has a different parent and is
    // refused.
    if (ec || rel.empty() || *rel.begin() == ".." || rel.has_root_path() || wanted.parent_path() != root) {
        deliver(req, res, 403, textPlain, makeBody("Forbidden\r\n"));
        return;
    }
    std::ifstream in(wanted, std::ios::binary);
    // A directory can have a matching name too, so the type is checked besides the stream.
    if (!fs::is_regular_file(wanted, ec) || !in) {
        deliver(req, res, 404, textPlain, makeBody("Not Found\r\n"));
        return;
    }
    std::ostringstream data;
    data << in.rdbuf();
    const bool signature = file.size() > 8 && file.compare(file.size() - 8, 8, ".minisig") == 0;
    deliver(req, res, 200, signature ? textPlain : "application/x-7z-compressed", makeBody(data.str()));
}

void DemoServer::routes() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Logging comes first so that refused control requests are printed as well.
        logRequest(req);
        if (req.path.rfind("/_control/", 0) == 0 && !isLoopbackAddress(req.remote_addr)) {
            controlError(res, 403, "the control endpoint answers on loopback only");
            // Handled ends the request here, so the control handlers run for loopback clients
            // only.
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown failure";
            // The exception can be examined only by throwing it again. Its text goes to stderr,
            // while the client gets a fixed message.
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            std::fprintf(stderr, "request failed: %s\n", what.c_str());
            res.status = 500;
            res.set_content("Internal Server Error\r\n", textPlain);
        });

    server_->Get("/textserver.php", [this](const auto& req, auto& res) { status(req, res); });
    // Each system's program asks its own page.
    for (const char* page : {"/help/windows.quenwick.html", "/help/linux.quenwick.html"})
        server_->Get(page, [this](const auto& req, auto& res) { versionOrNotes(req, res); });
    server_->Get("/targets/details.php", [this](const auto& req, auto& res) { details(req, res); });
    // The same releases under each platform's folder name.
    for (const char* platform : {"/windows/([^/]+)", "/linux/([^/]+)"})
        server_->Get(platform, [this](const auto& req, auto& res) { release(req, res); });

    // Each fixed page is rendered once at registration and its body shared by the requests for it;
    // it still passes through `deliver`, so faults apply to it.
    const auto page = [this](const char* path, std::string title, std::string body) {
        server_->Get(path, [this, html = makeBody(htmlPage(title, body))](const auto& req, auto& res) {
            deliver(req, res, 200, textHtml, html);
        });
    };
    page("/", "Zarnell website monitoring",
         "<p>Zarnell watches your web sites from five continents and tells you the moment one goes "
         "down.</p>\n<p><a href=\"/register.php\">Create an account</a></p>");
    page("/register.php", "Create a Zarnell account",
         "<form><p>E-mail <input name=\"email\"></p><p><button>Sign up</button></p></form>");
    page("/contact/", "Contact", "<p>Write to support@example.com; we answer within one working day.</p>");
    page("/utilities/account.key.php", "Your API access",
         "<p>Your user name is <b>" + htmlEscape(options_.user) +
             "</b>.</p>\n<p>This demonstration service was given its API key when it was started "
             "(option --key); enter that key in the program's options.</p>");
}

// These handlers fill the response directly instead of calling `deliver`, so a fault set for "*"
// cannot cut off the control endpoint that removes it.
void DemoServer::controlRoutes() {
    server_->Get("/_control/log", [this](const auto&, auto& res) {
        std::string text;
        {
            std::lock_guard lock(mutex_);
            for (const std::string& line : log_)
                text += line + "\n";
        }
        res.set_content(text, textPlain);
    });
    server_->Delete("/_control/log", [this](const auto&, auto& res) {
        std::lock_guard lock(mutex_);
        log_.clear();
        ok(res);
    });
    server_->Post("/_control/next", [this](const auto& req, auto& res) {
        try {
            // Parsing comes before the lock and throws on bad input, so a rejected request leaves
            // the queue as it was.
            std::vector<Step> steps = parseSteps(QByteArray::fromStdString(req.body));
            std::lock_guard lock(mutex_);
            queued_.insert(queued_.end(), steps.begin(), steps.end());
            ok(res);
        } catch (const quenwick::Error& e) {
            controlError(res, 400, e.what());
        }
    });
    server_->Delete("/_control/next", [this](const auto&, auto& res) {
        std::lock_guard lock(mutex_);
        queued_.clear();
        ok(res);
    });
    server_->Post("/_control/scenario", [this](const auto& req, auto& res) {
        try {
            Scenario s = parseScenario(QByteArray::fromStdString(req.body));
            std::lock_guard lock(mutex_);
            options_.scenario = std::move(s);
            // A scenario that names no user or key leaves the current ones in force.
            if (!options_.userGiven && options_.scenario.user)
                options_.user = *options_.scenario.user;
            if (!options_.keyGiven && options_.scenario.key)
                options_.key = *options_.scenario.key;
            // The old positions could lie past the end of the new steps. Steps already queued are
            // kept.
            position_ = lastServed_ = 0;
            ok(res);
        } catch (const quenwick::Error& e) {
            controlError(res, 400, e.what());
        }
    });
    server_->Get("/_control/state", [this](const auto&, auto& res) {
        QJsonObject o;
        {
            std::lock_guard lock(mutex_);
            // This is the step the next valid poll will get, not the one served last.
            o[QStringLiteral("step")] = static_cast<qint64>(position_);
            o[QStringLiteral("steps")] = static_cast<qint64>(options_.scenario.steps.size());
            o[QStringLiteral("polls")] = polls_;
            o[QStringLiteral("queued")] = static_cast<qint64>(queued_.size());
            o[QStringLiteral("version")] = QString::fromStdString(options_.version);
            o[QStringLiteral("largeTargets")] = options_.largeTargets;
            o[QStringLiteral("largeLocations")] = options_.largeLocations;
        }
        res.set_content(jsonText(o), "application/json");
    });
    server_->Post("/_control/state", [this](const auto& req, auto& res) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const QJsonValue step = o.value(QStringLiteral("step"));
        std::lock_guard lock(mutex_);
        // Text that is not JSON gives an empty object, so `step` is not a number and is refused. A
        // fraction such as 1.5 makes `toInt` return the -1 and is refused too.
        if (!step.isDouble() || step.toInt(-1) < 0 ||
            static_cast<size_t>(step.toInt()) >= options_.scenario.steps.size()) {
            controlError(res, 400, "\"step\" must be a step number of the scenario");
            return;
        }
        position_ = static_cast<size_t>(step.toInt());
        ok(res);
    });
    server_->Post("/_control/version", [this](const auto& req, auto& res) {
        std::string version = req.body;
        // A body sent with a line end, such as "1.2\r\n", is stored as "1.2"; `versionOrNotes`
        // adds its own line end.
        while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
            version.pop_back();
        std::lock_guard lock(mutex_);
        options_.version = version;
        ok(res);
    });
    server_->Post("/_control/large", [this](const auto& req, auto& res) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const int targets = o.value(QStringLiteral("targets")).toInt(-1);
        const int locations = o.value(QStringLiteral("locations")).toInt(-1);
        // A missing or non-numeric value became -1 and is refused, while 0 is allowed and switches
        // back to the scenario steps.
        if (targets < 0 || locations < 0 || targets > 1000000 || locations > 100) {
            controlError(res, 400, "\"targets\" (0 to 1000000) and \"locations\" (0 to 100) are needed");
            return;
        }
        {
            // `status` reads the sizes under `mutex_` and `largeAnswer` reads them under
            // `largeMutex_`, so changing them takes both. Code that needs both must keep this
            // order, or two threads could block each other.
            std::lock_guard lock(mutex_);
            std::lock_guard large(largeMutex_);
            options_.largeTargets = targets;
            options_.largeLocations = locations;
            largeCache_.clear();
        }
        // Done after both locks are released, since `largeAnswer` takes `largeMutex_` itself.
        // Other combinations of row options are generated when first asked for.
        if (targets > 0 && locations > 0)
            largeAnswer({true, true}); // generate now, so the first poll is served fast
        ok(res);
    });
    server_->Post("/_control/fault", [this](const auto& req, auto& res) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const std::string path = o.value(QStringLiteral("path")).toString().toStdString();
        const auto kind = faultKind(o.value(QStringLiteral("kind")).toString().toStdString());
        if (path.empty() || !kind) {
            controlError(res, 400,
                         "a fault needs \"path\" and \"kind\" (delay, stall, trickle, reset, short, status, "
                         "reset-body, chunked-cut, endless, size)");
            return;
        }
        Fault fault;
        fault.kind = *kind;
        // Negative times become 0, which selects the default pause of the stall, trickle and
        // reset-body kinds.
        fault.ms = std::max(0, o.value(QStringLiteral("ms")).toInt(0));
        // A missing count becomes -1, meaning the kind's own choice, so that 0 remains a real
        // request to send nothing for short, reset-body, chunked-cut and size. It is read as a
        // double because it may exceed an int.
        fault.bytes = static_cast<long long>(o.value(QStringLiteral("bytes")).toDouble(-1));
        fault.code = o.value(QStringLiteral("code")).toInt(500);
        fault.times = std::max(0, o.value(QStringLiteral("times")).toInt(0));
        if (fault.code < 100 || fault.code > 599) {
            controlError(res, 400, "\"code\" must be an HTTP status");
            return;
        }
        std::lock_guard lock(mutex_);
        // There is one fault per path; a new one replaces the old together with its remaining
        // count.
        faults_[path] = fault;
        ok(res);
    });
    server_->Delete("/_control/fault", [this](const auto& req, auto& res) {
        std::lock_guard lock(mutex_);
        // With `path` one entry is removed, and "*" names the fallback entry, not all of them;
        // without it the whole table is cleared.
        if (req.has_param("path"))
            faults_.erase(req.get_param_value("path"));
        else
            faults_.clear();
        ok(res);
    });
}

} // namespace demo
