#include "tests/downloader/TestServers.h"

#include <QList>
#include <arpa/inet.h>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedReply ScriptedReply::ok(const QByteArray& body, const QByteArray& extraHeaders) {
    ScriptedReply reply;
    reply.head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n" + extraHeaders;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::status(int code, const QByteArray& phrase) {
    ScriptedReply reply = ok(phrase);
    reply.head.replace("200 OK", QByteArray::number(code) + ' ' + phrase);
    return reply;
}

ScriptedHttpServer::ScriptedHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return; // port_ stays 0; every request then fails and the tests say so
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
    if (listener_ >= 0)
        ::close(listener_);
}

void ScriptedHttpServer::route(const QByteArray& path, const ScriptedReply& reply) {
    const std::lock_guard lock(mutex_);
    routes_[path] = reply;
}

QString ScriptedHttpServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

QByteArray ScriptedHttpServer::lastRequestHead() const {
    const std::lock_guard lock(mutex_);
    return lastHead_;
}

void ScriptedHttpServer::acceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int socket = ::accept(listener_, nullptr, nullptr);
        if (socket < 0)
            continue;
        // Only this thread adds connections; the destructor joins them after joining this one.
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

// Waits up to ms, returning false as soon as the server is stopping.
bool ScriptedHttpServer::pause(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stopping_;
}

void ScriptedHttpServer::serve(int socket) {
    QByteArray head;
    char buffer[4096];
    while (!head.contains("\r\n\r\n") && !stopping_) {
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, got);
    }
    const QByteArray target = head.split(' ').value(1);
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    ScriptedReply reply = ScriptedReply::status(404, "Not Found");
    {
        const std::lock_guard lock(mutex_);
        if (!head.isEmpty()) // Qt may open a spare connection and close it unused
            lastHead_ = head;
        if (const auto found = routes_.find(path); found != routes_.end())
            reply = found->second;
    }

    const auto send = [socket](const QByteArray& bytes) {
        return ::send(socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
    };
    bool open = reply.head.isEmpty() || send(reply.head + "\r\n"); // no head: silent from the start
    const qsizetype piece = reply.pieceSize > 0 ? reply.pieceSize : std::max<qsizetype>(reply.body.size(), 1);
    do {
        for (qsizetype at = 0; open && at < reply.body.size(); at += piece) {
            if (at > 0 && !pause(reply.pieceDelayMs))
                break;
            open = send(reply.body.mid(at, piece));
        }
    } while (reply.endless && open && !reply.body.isEmpty() && !stopping_);
    if (reply.end == ScriptedReply::End::Reset) {
        const linger abortive{1, 0}; // close() then sends RST instead of FIN
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else if (reply.end == ScriptedReply::End::Hold) {
        while (open && !stopping_) {
            pollfd waiting{socket, POLLIN, 0};
            if (::poll(&waiting, 1, 20) > 0 && ::recv(socket, buffer, sizeof buffer, 0) <= 0)
                break; // the client has gone
        }
    }
    ::close(socket);
}

TlsServer::TlsServer(const QString& certificateFile, const QString& keyFile, const QString& redirectTarget)
    : server_(std::make_unique<httplib::SSLServer>(certificateFile.toLocal8Bit().constData(),
                                                   keyFile.toLocal8Bit().constData())) {
    if (!server_->is_valid())
        return;
    server_->set_keep_alive_max_count(1);
    server_->Get("/ok", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "text/plain");
    });
    server_->Get("/to-http", [target = redirectTarget.toStdString()](const httplib::Request&,
                                                                     httplib::Response& response) {
        response.set_redirect(target);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ > 0)
        thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TlsServer::~TlsServer() {
    if (thread_.joinable()) {
        // stop() does nothing to a server that has not begun to listen yet.
        for (int waited = 0; !server_->is_running() && waited < 2000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server_->stop();
        thread_.join();
    }
}

QString TlsServer::url(const QString& pathAndQuery) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}
