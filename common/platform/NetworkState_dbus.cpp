#include "common/NetworkState.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QMetaType>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <atomic>

namespace quenwick::platform {

namespace {

Q_LOGGING_CATEGORY(networkLog, "quenwick.network", QtWarningMsg)

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString path = QStringLiteral("/org/freedesktop/NetworkManager");
const QString managerInterface = QStringLiteral("org.freedesktop.NetworkManager");
// NetworkManager's states that mean "no connection at all" (NMState: disconnected, disconnecting).
constexpr qint64 disconnected = 20;
constexpr qint64 disconnecting = 30;
// No manager, or none that has answered yet.
constexpr qint64 unknown = -1;
// A manager that has not answered by then is asked again after as long; meanwhile it counts as
// connected.
constexpr int answerTimeoutMs = 25000;

// Follows NetworkManager on the application's thread: one question when a manager appears, then
// its StateChanged signal. A poll only reads the last state, so a manager that is slow or hangs
// never holds the caller.
class ManagerWatch : public QObject {
    Q_OBJECT
public:
    explicit ManagerWatch(QObject* parent);
    ~ManagerWatch() override;

    bool saysDisconnected() const {
        const qint64 state = state_.load(std::memory_order_relaxed);
        return state == disconnected || state == disconnecting;
    }

private slots:
    void onStateChanged(uint state);

private:
    void ask();
    void onOwnerChanged(const QString& newOwner);
    void take(uint state);
    void forget();

    QDBusConnection bus_;
    QDBusServiceWatcher* owners_ = nullptr;
    // Counts the manager's comings and goings: an answer from an owner that has since gone is
    // dropped.
    quint64 ownerRound_ = 0;
    std::atomic<qint64> state_{unknown};
};

std::atomic<ManagerWatch*> current{nullptr};

ManagerWatch::ManagerWatch(QObject* parent) : QObject(parent), bus_(QDBusConnection::systemBus()) {
    if (!bus_.isConnected()) {
        qCInfo(networkLog) << "No system bus; the network counts as connected:" << bus_.lastError().message();
        return;
    }
    owners_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owners_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { onOwnerChanged(newOwner); });
    // Subscribed before the question, so a change made while it is answered is not missed.
    if (!bus_.connect(service, path, managerInterface, QStringLiteral("StateChanged"), this,
                      SLOT(onStateChanged(uint))))
        qCWarning(networkLog) << "Cannot follow NetworkManager's StateChanged:" << bus_.lastError().message();
    ask();
}

ManagerWatch::~ManagerWatch() {
    current.store(nullptr, std::memory_order_release);
}

void ManagerWatch::ask() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << managerInterface << QStringLiteral("State");
    // A manager that is not running is not started for this: its absence is the answer.
    get.setAutoStartService(false);
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(get, answerTimeoutMs), this);
    const quint64 round = ownerRound_;
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, round](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (round != ownerRound_)
            return;
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            // Absent is the usual case on a machine without NetworkManager: not worth a warning.
            if (error.type() == QDBusError::ServiceUnknown ||
                error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
                qCInfo(networkLog) << "NetworkManager is not running; the network counts as connected";
                return;
            }
            qCWarning(networkLog) << "NetworkManager did not tell its state; the network counts as connected:"
                                  << error.name() << error.message();
            if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout)
                QTimer::singleShot(answerTimeoutMs, this, [this, round] {
                    if (round == ownerRound_)
                        ask();
                });
            return;
        }
        const QVariant value = reply.value().variant();
        if (value.typeId() != QMetaType::UInt) {
            qCWarning(networkLog) << "NetworkManager's State is of type" << value.metaType().name()
                                  << "instead of uint; the network counts as connected";
            return;
        }
        take(value.toUInt());
    });
}

void ManagerWatch::onStateChanged(uint state) {
    take(state);
}

void ManagerWatch::onOwnerChanged(const QString& newOwner) {
    ++ownerRound_;
    forget();
    if (newOwner.isEmpty()) {
        qCInfo(networkLog) << "NetworkManager left the bus; the network counts as connected";
        return;
    }
    ask();
}

void ManagerWatch::take(uint state) {
    if (state_.exchange(state, std::memory_order_relaxed) != qint64(state))
        qCInfo(networkLog) << "NetworkManager's state:" << state;
}

void ManagerWatch::forget() {
    state_.store(unknown, std::memory_order_relaxed);
}

void startWatch() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || current.load(std::memory_order_acquire) != nullptr)
        return;
    current.store(new ManagerWatch(app), std::memory_order_release);
}

// Started with the application, so that a download made soon after the start (Tolvane's version
// check, the update's only one) already has the manager's word.
Q_COREAPP_STARTUP_FUNCTION(startWatch)

} // namespace

// Asked straight over the system bus: Qt's network information would load every backend plugin
// it has, and with them GLib's GIO, for the one answer NetworkManager gives.
bool networkSaysDisconnected() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    if (const ManagerWatch* watch = current.load(std::memory_order_acquire))
        return watch->saysDisconnected();
    // Not started with the application (the question came first, or the application is made
    // again): started now; until the manager answers, the network is connected.
    if (QThread::currentThread() == app->thread())
        startWatch();
    else
        QMetaObject::invokeMethod(app, &startWatch, Qt::QueuedConnection);
    return false;
}

} // namespace quenwick::platform

#include "NetworkState_dbus.moc"
