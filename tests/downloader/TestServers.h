#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

// What the plain server does for one path: the head, then the body in pieces, then an ending.
struct ScriptedReply {
    enum class End { Close, Reset, Hold };

    QByteArray head; // status line and header lines, each ending in CRLF; the blank line is added.
                     // Empty: nothing at all is sent
    QByteArray body;
    int pieceSize = 0;    // 0: the whole body at once
    int pieceDelayMs = 0; // pause before each piece after the first
    End end = End::Close; // Hold keeps the connection open and silent until the client leaves
    bool endless = false; // the body is sent again and again until the client leaves

    static ScriptedReply ok(const QByteArray& body, const QByteArray& extraHeaders = {});
    static ScriptedReply status(int code, const QByteArray& phrase);
};

// A raw HTTP/1.1 server on 127.0.0.1 that plays a script per path, so that cut-off, reset and
// silent answers are exact. Each connection runs in its own thread; everything stops with the object.
class ScriptedHttpServer {
public:
    ScriptedHttpServer();
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    void route(const QByteArray& path, const ScriptedReply& reply);
    QString url(const QString& pathAndQuery) const;
    QByteArray lastRequestHead() const;

private:
    void acceptLoop();
    void serve(int socket);
    bool pause(int ms) const;

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<QByteArray, ScriptedReply> routes_;
    QByteArray lastHead_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// An HTTPS server on 127.0.0.1 with a certificate made for this run: "/ok" answers a fixed body,
// "/to-http" redirects to the address given.
class TlsServer {
public:
    static constexpr const char* body = "secure body";

    TlsServer(const QString& certificateFile, const QString& keyFile, const QString& redirectTarget);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool isValid() const { return port_ > 0; }
    QString url(const QString& pathAndQuery) const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};
