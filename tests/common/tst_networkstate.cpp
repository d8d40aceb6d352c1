#include "common/NetworkState.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLoggingCategory>
#include <QTest>

using namespace quenwick;

namespace {

const QString managerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Stands where NetworkManager's object would: answers the State property with the value it holds
// (NetworkManager's type is "u"), or keeps the question unanswered until the test answers it.
class Manager : public QDBusVirtualObject {
public:
    QVariant state = QVariant::fromValue(70u);
    bool holdAnswers = false;
    QStringList asked; // the property of each question, in order
    QList<QDBusMessage> held;

    void reset() {
        state = QVariant::fromValue(70u);
        holdAnswers = false;
        asked.clear();
        held.clear();
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != propertiesInterface || message.member() != QLatin1String("Get"))
            return false;
        asked << message.arguments().value(1).toString();
        if (holdAnswers)
            held << message;
        else
            connection.send(answer(message));
        return true;
    }

    QDBusMessage answer(const QDBusMessage& question) const {
        const QVariantList arguments = question.arguments();
        if (arguments.value(0).toString() != managerService ||
            arguments.value(1).toString() != QLatin1String("State"))
            return question.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property"));
        return question.createReply(QVariant::fromValue(QDBusVariant(state)));
    }
};

// What the offline check wrote to its log category, in order.
QStringList networkLog;
QtMessageHandler previousHandler = nullptr;

void recordNetworkLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && qstrcmp(context.category, "quenwick.network") == 0)
        networkLog << message;
    previousHandler(type, context, message);
}

bool logged(const QString& line) {
    return networkLog.contains(line);
}

QString stateLine(uint state) {
    return QStringLiteral("NetworkManager's state: %1").arg(state);
}

const QString absentLine = QStringLiteral("NetworkManager is not running; the network counts as connected");
const QString leftLine = QStringLiteral("NetworkManager left the bus; the network counts as connected");

} // namespace

class NetworkStateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs first: the manager is followed from the application's start, before any question.
    void noManager();
    void managerState_data();
    void managerState();
    void otherType();
    void followsStateChanged();
    void managerLeavesAndReturns();
    void silentManagerHoldsNothing();
    void cleanup();
    void cleanupTestCase();

private:
    QDBusConnection bus() const { return QDBusConnection::systemBus(); }
    void startManager();
    void sendState(uint state);

    // The manager answers on a connection of its own, as another process would.
    QDBusConnection managerBus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("manager"));
    Manager manager_;
};

void NetworkStateTest::initTestCase() {
    // The test's own bus stands for the system bus: the test runs on a private session bus, which
    // main() below also names as the system bus before Qt opens either.
    QVERIFY(bus().isConnected());
    QVERIFY(managerBus_.isConnected());
    // What the check tells below warnings is what the test reads.
    QLoggingCategory::setFilterRules(QStringLiteral("quenwick.network.info=true"));
    previousHandler = qInstallMessageHandler(recordNetworkLog);
}

void NetworkStateTest::cleanupTestCase() {
    qInstallMessageHandler(previousHandler);
}

void NetworkStateTest::startManager() {
    QVERIFY(managerBus_.registerVirtualObject(managerPath, &manager_));
    QVERIFY(managerBus_.registerService(managerService));
}

void NetworkStateTest::sendState(uint state) {
    QDBusMessage changed =
        QDBusMessage::createSignal(managerPath, managerService, QStringLiteral("StateChanged"));
    changed << state;
    QVERIFY(managerBus_.send(changed));
}

// Each case starts with no manager on the bus and the watch knowing it.
void NetworkStateTest::cleanup() {
    managerBus_.unregisterObject(managerPath);
    if (managerBus_.unregisterService(managerService))
        QTRY_VERIFY(logged(leftLine));
    manager_.reset();
    networkLog.clear();
}

void NetworkStateTest::noManager() {
    QVERIFY(!bus().interface()->isServiceRegistered(managerService).value());
    QTRY_VERIFY(logged(absentLine));
    QVERIFY(!platform::networkSaysDisconnected());
}

void NetworkStateTest::managerState_data() {
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("disconnected");
    const std::pair<unsigned, bool> states[] = {{0, false},  {10, false}, {20, true},  {30, true},
                                                {40, false}, {50, false}, {60, false}, {70, false}};
    for (const auto& [state, disconnected] : states)
        QTest::addRow("state %u", state) << state << disconnected;
}

// A manager that comes onto the bus is asked once; its answer is what every poll then reads.
void NetworkStateTest::managerState() {
    QFETCH(uint, state);
    QFETCH(bool, disconnected);
    manager_.state = QVariant::fromValue(state);
    startManager();
    QTRY_VERIFY(logged(stateLine(state)));
    QCOMPARE(platform::networkSaysDisconnected(), disconnected);
    QCOMPARE(manager_.asked, QStringList{QStringLiteral("State")});
}

// Only NetworkManager's own type is believed.
void NetworkStateTest::otherType() {
    manager_.state = QVariant::fromValue(20);
    startManager();
    QTRY_VERIFY(logged(QStringLiteral(
        "NetworkManager's State is of type int instead of uint; the network counts as connected")));
    QVERIFY(!platform::networkSaysDisconnected());
}

// Changes come by signal, from the manager only: the same signal sent by another client of the
// bus is not its word.
void NetworkStateTest::followsStateChanged() {
    startManager();
    QTRY_VERIFY(logged(stateLine(70)));
    QVERIFY(!platform::networkSaysDisconnected());

    sendState(20);
    QTRY_VERIFY(platform::networkSaysDisconnected());
    sendState(70);
    QTRY_VERIFY(!platform::networkSaysDisconnected());

    networkLog.clear();
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QVERIFY(impostor.isConnected());
    QDBusMessage fake =
        QDBusMessage::createSignal(managerPath, managerService, QStringLiteral("StateChanged"));
    fake << 20u;
    QVERIFY(impostor.send(fake));
    // A round trip to the bus after the signal: the bus has routed it before it answers.
    QVERIFY(impostor.interface()->isServiceRegistered(managerService).value());
    sendState(60);
    QTRY_VERIFY(logged(stateLine(60)));
    QVERIFY(!logged(stateLine(20)));
    QVERIFY(!platform::networkSaysDisconnected());
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    QCOMPARE(manager_.asked.size(), 1);
}

// A manager that goes takes its word with it; one that comes back is asked again.
void NetworkStateTest::managerLeavesAndReturns() {
    manager_.state = QVariant::fromValue(20u);
    startManager();
    QTRY_VERIFY(platform::networkSaysDisconnected());

    QVERIFY(managerBus_.unregisterService(managerService));
    QTRY_VERIFY(logged(leftLine));
    QVERIFY(!platform::networkSaysDisconnected());

    networkLog.clear();
    QVERIFY(managerBus_.registerService(managerService));
    QTRY_VERIFY(logged(stateLine(20)));
    QVERIFY(platform::networkSaysDisconnected());
    QCOMPARE(manager_.asked.size(), 2);
}

// A manager that does not answer holds no poll: the question returns at once with "connected",
// polls never ask the bus themselves, and the answer is taken up whenever it comes.
void NetworkStateTest::silentManagerHoldsNothing() {
    manager_.state = QVariant::fromValue(20u);
    manager_.holdAnswers = true;
    startManager();
    QTRY_COMPARE(manager_.held.size(), 1);
    for (int poll = 0; poll < 3; ++poll)
        QVERIFY(!platform::networkSaysDisconnected());
    // A question of the test's own on the same connection arrives after any the polls sent.
    QDBusMessage marker = QDBusMessage::createMethodCall(managerService, managerPath, propertiesInterface,
                                                         QStringLiteral("Get"));
    marker << managerService << QStringLiteral("Marker");
    bus().asyncCall(marker);
    QTRY_VERIFY(manager_.asked.contains(QStringLiteral("Marker")));
    QCOMPARE(manager_.asked.count(QStringLiteral("State")), 1);

    QVERIFY(managerBus_.send(manager_.answer(manager_.held.takeFirst())));
    QTRY_VERIFY(platform::networkSaysDisconnected());
    QCOMPARE(manager_.asked.count(QStringLiteral("State")), 1);
}

int main(int argc, char** argv) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QCoreApplication app(argc, argv);
    NetworkStateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkstate.moc"
