// What a desktop notification says: the changed targets grouped and cut, and how urgent it is.
#include "client/core/DesktopNotice.h"

#include <QTest>

using namespace quenwick;

// Lets the type travel through a QVariant, which addColumn and QFETCH need. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(NoticeChanges)

namespace {
// Numbers the targets upwards from firstId: named({"Web", "Mail"}, 1) gives the ids 1 and 2. The
// rows start their groups at different numbers, so an id in the result shows which group it came
// from.
QList<NoticeTarget> named(std::initializer_list<const char*> labels, qint32 firstId) {
    QList<NoticeTarget> list;
    for (const char* l : labels)
        list << NoticeTarget{firstId++, QString::fromUtf8(l)};
    return list;
}
} // namespace

class DesktopNoticeTest : public QObject {
    Q_OBJECT
private slots:
    void composed_data();
    void composed();
    void longLabelIsCut();
};

// The expected urgency is 2 when something is down, 1 for warnings and 0 when there are only
// recoveries or all is OK.
void DesktopNoticeTest::composed_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<NoticeChanges>("changes");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<QList<qint32>>("ids");

    QTest::newRow("one down") << int(TrayDown) << NoticeChanges{named({"Mail"}, 1), {}, {}} << "Down: Mail"
                              << 2 << QList<qint32>{1};
    QTest::newRow("grouped in order")
        << int(TrayDownWarning)
        << NoticeChanges{named({"Web", "Mail"}, 1), named({"Shop"}, 10), named({"Blog"}, 20)}
        << "Down: Web, Mail\nWarnings: Shop\nRecovered: Blog" << 2 << QList<qint32>{1, 2, 10, 20};
    QTest::newRow("five, no more") << int(TrayDown)
                                   << NoticeChanges{named({"a", "b", "c", "d", "e"}, 1), {}, {}}
                                   << "Down: a, b, c, d, e" << 2 << QList<qint32>{1, 2, 3, 4, 5};
    // The limit of five counts over all groups: a, b, c and then d, e are named, while f and g
    // make "and 2 more". Their ids 12 and 20 are missing from the list as well.
    QTest::newRow("cut after five, across groups")
        << int(TrayDownWarning)
        << NoticeChanges{named({"a", "b", "c"}, 1), named({"d", "e", "f"}, 10), named({"g"}, 20)}
        << "Down: a, b, c\nWarnings: d, e\nand 2 more" << 2 << QList<qint32>{1, 2, 3, 10, 11};
    // A group with no name left gets no heading; its target is only counted.
    QTest::newRow("a whole group past the cut")
        << int(TrayDown) << NoticeChanges{named({"a", "b", "c", "d", "e"}, 1), {}, named({"r"}, 20)}
        << "Down: a, b, c, d, e\nand 1 more" << 2 << QList<qint32>{1, 2, 3, 4, 5};
    QTest::newRow("warnings only") << int(TrayWarning) << NoticeChanges{{}, named({"Shop"}, 3), {}}
                                   << "Warnings: Shop" << 1 << QList<qint32>{3};
    QTest::newRow("recovery only") << int(TrayOK) << NoticeChanges{{}, {}, named({"Mail"}, 1)}
                                   << "Recovered: Mail" << 0 << QList<qint32>{1};
    // The state alone is just a warning, but a target that went down raises the urgency to 2.
    QTest::newRow("worst change decides")
        << int(TrayWarning) << NoticeChanges{named({"Mail"}, 1), {}, named({"Web"}, 2)}
        << "Down: Mail\nRecovered: Web" << 2 << QList<qint32>{1, 2};
    // With no changes the body is empty and the urgency can only come from the state.
    QTest::newRow("none named: the state decides")
        << int(TrayDownWarning) << NoticeChanges{} << "" << 2 << QList<qint32>{};
    QTest::newRow("none named, all OK") << int(TrayOK) << NoticeChanges{} << "" << 0 << QList<qint32>{};
    // Labels come from the service: markup stays text here; the sender escapes where it must.
    QTest::newRow("label kept as it is") << int(TrayDown) << NoticeChanges{named({"<b>x</b> & y"}, 7), {}, {}}
                                         << "Down: <b>x</b> & y" << 2 << QList<qint32>{7};
}

void DesktopNoticeTest::composed() {
    QFETCH(int, state);
    QFETCH(NoticeChanges, changes);
    QFETCH(QString, body);
    QFETCH(int, urgency);
    QFETCH(QList<qint32>, ids);
    const DesktopNotice n = composeNotice(TrayState(state), QStringLiteral("summary"), changes);
    QCOMPARE(n.title, QStringLiteral("summary"));
    QCOMPARE(n.body, body);
    QCOMPARE(int(n.urgency), urgency);
    QCOMPARE(n.named, ids);
    // The picture follows the state even in the row where a change decides the urgency.
    QCOMPARE(int(n.picture), state);
}

void DesktopNoticeTest::longLabelIsCut() {
    const QString label(200, u'x');
    const DesktopNotice n = composeNotice(TrayDown, QStringLiteral("1 target down"),
                                          NoticeChanges{{NoticeTarget{1, label}}, {}, {}});
    // The ellipsis counts towards the 64 characters a label may have, so the body is 6 + 64 = 70
    // characters long.
    QCOMPARE(n.body.size(), qsizetype(QStringLiteral("Down: ").size() + 64));
    QVERIFY(n.body.endsWith(QChar(0x2026)));
}

QTEST_GUILESS_MAIN(DesktopNoticeTest)
#include "tst_desktopnotice.moc"
