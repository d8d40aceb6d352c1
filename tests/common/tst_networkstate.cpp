#include "common/NetworkState.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QThread>

using namespace quenwick;

namespace {

const QString managerService = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");

// Stands where NetworkManager's object would, answering its State property (D-Bus type "u").
class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
public:
    uint state() const { return value; }
    uint value = 0;
};

// A manager that answers with another type ("i").
class SignedManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(int State READ state)
public:
    int state() const { return 20; }
};

} // namespace

class NetworkStateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void managerState_data();
    void managerState();
    void otherType();
    void noManager();
    void cleanup();

    void cleanupTestCase();

private:
    QDBusConnection bus() const { return QDBusConnection::systemBus(); }
    // The manager answers on a connection and a thread of its own, as another process would,
    // while the question blocks this one.
    QDBusConnection managerBus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("manager"));
    QThread managerThread_;
    Manager manager_;
    SignedManager signed_;
};

void NetworkStateTest::initTestCase() {
    // The test's own bus stands for the system bus: the test runs on a private session bus, which
    // main() below also names as the system bus before Qt opens either.
    QVERIFY(bus().isConnected());
    QVERIFY(managerBus_.isConnected());
    manager_.moveToThread(&managerThread_);
    signed_.moveToThread(&managerThread_);
    managerThread_.start();
}

void NetworkStateTest::cleanupTestCase() {
    managerThread_.quit();
    managerThread_.wait();
    manager_.moveToThread(thread());
    signed_.moveToThread(thread());
}

void NetworkStateTest::cleanup() {
    managerBus_.unregisterService(managerService);
    managerBus_.unregisterObject(managerPath);
}

void NetworkStateTest::managerState_data() {
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("disconnected");
    const std::pair<unsigned, bool> states[] = {{0, false},  {10, false}, {20, true},  {30, true},
                                                {40, false}, {50, false}, {60, false}, {70, false}};
    for (const auto& [state, disconnected] : states)
        QTest::addRow("state %u", state) << state << disconnected;
}

void NetworkStateTest::managerState() {
    QFETCH(uint, state);
    QFETCH(bool, disconnected);
    manager_.value = state;
    QVERIFY(managerBus_.registerObject(managerPath, &manager_, QDBusConnection::ExportAllProperties));
    QVERIFY(managerBus_.registerService(managerService));
    QCOMPARE(platform::networkSaysDisconnected(), disconnected);
}

// Only NetworkManager's own type is believed.
void NetworkStateTest::otherType() {
    QVERIFY(managerBus_.registerObject(managerPath, &signed_, QDBusConnection::ExportAllProperties));
    QVERIFY(managerBus_.registerService(managerService));
    QVERIFY(!platform::networkSaysDisconnected());
}

void NetworkStateTest::noManager() {
    QVERIFY(!bus().interface()->isServiceRegistered(managerService).value());
    QVERIFY(!platform::networkSaysDisconnected());
}

int main(int argc, char** argv) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QCoreApplication app(argc, argv);
    NetworkStateTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkstate.moc"
