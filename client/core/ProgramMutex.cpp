#include "client/core/ProgramMutex.h"

#include "client/core/LocalChannel.h"
#include "client/core/NamedObjects.h"
#include "client/core/Texts.h"

#include <QDeadlineTimer>
#include <QThread>

namespace quenwick {

namespace {

constexpr char showRequest[] = "show\n";
constexpr char showAnswer[] = "ok\n";
// A peer that has not sent a whole request of this length by the time is dropped.
constexpr platform::LineRules handOverRules{64, 5000};

} // namespace

struct ProgramMutexes::Impl {
    explicit Impl(const QString& name)
        : objects(name), server(handOverRules, [](const QByteArray& request) {
              return request == showRequest ? QByteArray(showAnswer) : QByteArray();
          }) {}
    platform::NamedObjects objects;
    platform::LocalLineServer server; // closed before the lock is let go
};

ProgramMutexes::ProgramMutexes(const QString& name, QObject* parent) : QObject(parent), d(new Impl(name)) {
    if (!d->objects.holdsSession())
        return;
    // Holding the lock, any server of this name is one that a dead holder left behind.
    d->server.listen(platform::sessionServerName(name));
    connect(&d->server, &platform::LocalLineServer::answered, this, &ProgramMutexes::showRequested);
}

ProgramMutexes::~ProgramMutexes() = default;

bool ProgramMutexes::holdsSessionObject() const {
    return d->objects.holdsSession() && d->server.isListening();
}

bool ProgramMutexes::holdsGlobalObject() const {
    return d->objects.holdsGlobal();
}

bool ProgramMutexes::handOver(const QString& name, int timeoutMs) {
    const QString serverName = platform::sessionServerName(name);
    return !serverName.isEmpty() &&
           platform::askLocalServer(serverName, showRequest, handOverRules, QDeadlineTimer(timeoutMs)) ==
               QByteArray(showAnswer);
}

std::unique_ptr<ProgramMutexes> ProgramMutexes::claim(const QString& name, int timeoutMs, Claim* how) {
    Claim ignored;
    Claim& outcome = how ? *how : ignored;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        auto mutexes = std::make_unique<ProgramMutexes>(name);
        if (!mutexes->d->objects.sessionHeldElsewhere()) {
            outcome = mutexes->d->objects.holdsSession() ? Claim::Holder : Claim::Unguarded;
            if (outcome == Claim::Unguarded)
                qWarning("Tolvane: no private folder for the instance lock of %s; running unguarded",
                         qPrintable(name));
            return mutexes;
        }
        mutexes.reset();
        // The holder may have the lock but no server yet, or may just have ended: ask again
        // until it answers, or take the lock it let go.
        if (handOver(name, int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            outcome = Claim::HandedOver;
            return nullptr;
        }
        if (deadline.hasExpired()) {
            outcome = Claim::NotAnswering;
            qWarning(
                "Tolvane: the running copy holds the instance lock of %s but did not answer within %d ms",
                qPrintable(name), timeoutMs);
            return nullptr;
        }
        QThread::msleep(20);
    }
}

QString ProgramMutexes::claimMessage(Claim how) {
    switch (how) {
    case Claim::NotAnswering:
        return QString::fromUtf8(texts::instanceNotAnswering);
    case Claim::Unguarded:
        return QString::fromUtf8(texts::instanceUnguarded);
    case Claim::Holder:
    case Claim::HandedOver:
        break;
    }
    return {};
}

} // namespace quenwick
