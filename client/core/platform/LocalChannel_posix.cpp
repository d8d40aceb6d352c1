#include "client/core/LocalChannel.h"
#include "client/core/NamedObjects.h"
#include "common/platform/PosixFd.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <list>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenwick::platform {

namespace {

// Peers open at once; the oldest is dropped for a newer one, so that a flood of connections that
// never write holds neither descriptors without end nor the door shut for a real request.
constexpr size_t mostPeers = 16;

std::optional<sockaddr_un> addressOf(const QString& name) {
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path || path.contains('\0'))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

const sockaddr* asSockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

// EAGAIN and EWOULDBLOCK may be the same number, or not.
bool wouldBlock(int error) {
    if (error == EAGAIN)
        return true;
    return error == EWOULDBLOCK;
}

// Waits for `events` on `fd` until the deadline; false when it passed or the wait failed.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        const int n = ::poll(&p, 1, left < 0 ? -1 : int(std::min<qint64>(left, 1 << 30)));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// One connected peer, dropped once answered, on a bad or late request, or when it hangs up.
struct Peer {
    Fd fd;
    std::unique_ptr<QSocketNotifier> notifier; // goes before the descriptor is closed
    std::unique_ptr<QTimer> timeout;
    QByteArray received;
};

} // namespace

struct LocalLineServer::Impl {
    Impl(LocalLineServer* owner, LineRules r, AnswerFunction a) : q(owner), rules(r), answer(std::move(a)) {}
    LocalLineServer* q;
    LineRules rules;
    AnswerFunction answer;
    Fd listening;
    QByteArray path;
    std::unique_ptr<QSocketNotifier> notifier;
    std::list<std::unique_ptr<Peer>> peers; // oldest first
    // Dropped while one of their own signals may still be running: deleted from the event loop.
    std::list<std::unique_ptr<Peer>> dropped;
    bool sweepPlanned = false;

    void acceptPeers();
    void readPeer(Peer* p);
    void drop(Peer* p);
};

LocalLineServer::LocalLineServer(LineRules rules, AnswerFunction answer, QObject* parent)
    : QObject(parent), d(new Impl(this, rules, std::move(answer))) {}

LocalLineServer::~LocalLineServer() {
    d->notifier.reset();
    d->peers.clear();
    d->dropped.clear();
    if (d->listening.valid())
        ::unlink(d->path.constData());
}

bool LocalLineServer::isListening() const {
    return d->listening.valid();
}

bool LocalLineServer::listen(const QString& name) {
    const auto address = addressOf(name);
    if (!address || d->listening.valid())
        return false;
    d->path = QFile::encodeName(name);
    // What a dead listener left: its socket, or a link someone put in its place, which goes
    // itself (unlink never follows it). Anything else is not ours to remove, and bind fails on it.
    struct stat st {};
    if (::lstat(d->path.constData(), &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(d->path.constData());
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The socket's own mode is what bind gives the file where the system allows it, so that it
    // is owner-only from its first moment; the chmod after covers systems that do not.
    if (!s.valid() || ::fchmod(s.get(), S_IRUSR | S_IWUSR) != 0 ||
        ::bind(s.get(), asSockaddr(*address), sizeof *address) != 0)
        return false;
    if (::chmod(d->path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(s.get(), SOMAXCONN) != 0) {
        ::unlink(d->path.constData());
        return false;
    }
    d->listening.reset(s.release());
    d->notifier = std::make_unique<QSocketNotifier>(d->listening.get(), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] { d->acceptPeers(); });
    return true;
}

void LocalLineServer::Impl::acceptPeers() {
    for (;;) {
        Fd fd(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: the oldest peer makes room, or the notifier would fire again
            // at once for the same waiting connection.
            if (errno == EMFILE || errno == ENFILE) {
                if (!peers.empty()) {
                    drop(peers.front().get());
                    continue;
                }
                // None of ours to give back: wait a little rather than spin.
                notifier->setEnabled(false);
                QTimer::singleShot(100, q, [this] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!peerIsSameUser(fd.get()))
            continue;
        if (peers.size() >= mostPeers)
            drop(peers.front().get());
        auto peer = std::make_unique<Peer>();
        Peer* p = peer.get();
        p->fd.reset(fd.release());
        p->notifier = std::make_unique<QSocketNotifier>(p->fd.get(), QSocketNotifier::Read);
        QObject::connect(p->notifier.get(), &QSocketNotifier::activated, q, [this, p] { readPeer(p); });
        p->timeout = std::make_unique<QTimer>();
        p->timeout->setSingleShot(true);
        QObject::connect(p->timeout.get(), &QTimer::timeout, q, [this, p] { drop(p); });
        p->timeout->start(rules.timeoutMs);
        peers.push_back(std::move(peer));
    }
}

void LocalLineServer::Impl::readPeer(Peer* p) {
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(p->fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            break;
        if (n <= 0) { // hung up before a whole line, or failed
            drop(p);
            return;
        }
        p->received.append(buffer, n);
        if (p->received.contains('\n') || p->received.size() > rules.longestLine)
            break;
    }
    const qsizetype end = p->received.indexOf('\n');
    if (end < 0) {
        if (p->received.size() > rules.longestLine)
            drop(p);
        return;
    }
    const QByteArray request = p->received.left(end + 1);
    const QByteArray reply = request.size() <= rules.longestLine ? answer(request) : QByteArray();
    bool sent = !reply.isEmpty();
    if (sent) {
        // A fresh connection takes a short answer whole; one that does not is dropped unanswered.
        const ssize_t n = ::send(p->fd.get(), reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        sent = n == reply.size();
    }
    drop(p);
    if (sent)
        emit q->answered(request);
}

void LocalLineServer::Impl::drop(Peer* p) {
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        if (it->get() != p)
            continue;
        p->notifier->setEnabled(false);
        p->timeout->stop();
        p->fd.reset(); // the descriptor goes now; the objects once their signals are done
        dropped.splice(dropped.end(), peers, it);
        if (!sweepPlanned) {
            sweepPlanned = true;
            QTimer::singleShot(0, q, [this] {
                sweepPlanned = false;
                dropped.clear();
            });
        }
        return;
    }
}

std::optional<QByteArray> askLocalServer(const QString& name, const QByteArray& request, LineRules rules,
                                         QDeadlineTimer deadline) {
    const auto address = addressOf(name);
    if (!address)
        return std::nullopt;
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid())
        return std::nullopt;
    while (::connect(s.get(), asSockaddr(*address), sizeof *address) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINPROGRESS) {
            int error = 0;
            socklen_t size = sizeof error;
            if (!waitFor(s.get(), POLLOUT, deadline) ||
                ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                return std::nullopt;
            break;
        }
        // A full backlog: the listener is busy with other starts; try again within the time.
        if (errno != EAGAIN || deadline.hasExpired())
            return std::nullopt;
        ::usleep(10000);
    }
    if (!peerIsSameUser(s.get()))
        return std::nullopt;
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(s.get(), request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n >= 0)
            sent += n;
        else if (errno != EINTR && !(wouldBlock(errno) && waitFor(s.get(), POLLOUT, deadline)))
            return std::nullopt;
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (answer.size() > rules.longestLine)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(s.get(), buffer, sizeof buffer);
        if (n > 0)
            answer.append(buffer, n);
        else if (n == 0 || (errno != EINTR && !(wouldBlock(errno) && waitFor(s.get(), POLLIN, deadline))))
            return std::nullopt;
    }
    answer.truncate(answer.indexOf('\n') + 1);
    if (answer.size() > rules.longestLine)
        return std::nullopt;
    return answer;
}

} // namespace quenwick::platform
