#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quenwick::platform {

// The rules of a one-line exchange over the user's local channel: a request is one whole line,
// its line end included, of at most `longestLine` bytes, that has to come within `timeoutMs` of
// the connection; the answer is one line as well.
struct LineRules {
    qsizetype longestLine = 64;
    int timeoutMs = 5000;
};

// The listening end of a local channel that only processes of this user reach: each peer's
// whole request line goes to the answer function, and what it gives back (empty: nothing, the
// peer is dropped) is written before the connection is closed. Driven by the event loop.
class LocalLineServer : public QObject {
    Q_OBJECT
public:
    using AnswerFunction = std::function<QByteArray(const QByteArray& request)>;

    LocalLineServer(LineRules rules, AnswerFunction answer, QObject* parent = nullptr);
    ~LocalLineServer() override;

    // Listens at `name`, first removing what a dead listener left there: call it only while
    // holding the lock that makes the name this process's own.
    bool listen(const QString& name);
    bool isListening() const;

signals:
    // A request was answered; the answer is on its way to the peer.
    void answered(const QByteArray& request);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Sends `request` to the server listening at `name` and gives back its answer line; nothing when
// no server of this user answered a whole line by the deadline. Blocks; for use before the event
// loop runs.
std::optional<QByteArray> askLocalServer(const QString& name, const QByteArray& request, LineRules rules,
                                         QDeadlineTimer deadline);

} // namespace quenwick::platform
