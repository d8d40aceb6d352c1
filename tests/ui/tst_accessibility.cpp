// Every control a screen reader or the keyboard reaches in the program's windows: the real
// windows, built as the program builds them, offscreen.
#include "client/ui/AboutFormUnit.h"
#include "client/ui/BaloonFrontFormUnit.h"
#include "client/ui/ClickableLabel.h"
#include "client/ui/Forms.h"
#include "client/ui/HelpFormUnit.h"
#include "client/ui/MainFormUnit.h"
#include "client/ui/OptionsFormUnit.h"
#include "client/ui/UpdateFormUnit.h"
#include "common/ProgramFolder.h"
#include "tests/support/TestDesktop.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace quenwick;

namespace {

// Something a screen reader can say: a word, not a symbol or an empty text.
bool sayable(const QString& name) {
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 '%2' in %3")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), w->window()->objectName());
}

// The part of a window a widget belongs to: its page, or the window itself.
const QWidget* pageOf(const QWidget* w) {
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const QStackedWidget*>(w->parentWidget()))
            return w;
    return w;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windows_data();
    void everyControlHasAName();
    void everyControlHasAName_data() { windows_data(); }
    void tabOrderFollowsTheLayout();
    void tabOrderFollowsTheLayout_data() { windows_data(); }
    void labelsLeadToTheirControls();
    void focusedLinkIsMarked_data();
    void focusedLinkIsMarked();
    void linksReadAsLinks_data() { windows_data(); }
    void linksReadAsLinks();
    void balloonIsANamedNotification();

private:
    QWidget* window(const QString& name) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::TestDesktop> desktop_;
    std::unique_ptr<Application> app_;
};

void AccessibilityTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
    setProgramFolder(dir_->path());
    {
        // Inactive: nothing is asked of the service.
        QFile f(dir_->filePath(QStringLiteral("settings.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Main]\r\nActive=0\r\nInit=1\r\n");
    }
    desktop_ = std::make_unique<test::TestDesktop>();
    app_ = std::make_unique<Application>(
        ProgramMutexes::claim(QStringLiteral("QuenwickA11yTest-%1").arg(QCoreApplication::applicationPid())));
    QVERIFY(app_->runCreation());
}

void AccessibilityTest::cleanup() {
    app_.reset();
    desktop_.reset();
}

QWidget* AccessibilityTest::window(const QString& name) const {
    const Forms& f = forms();
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.MainForm, f.OptionsForm, f.HelpForm, f.AboutForm, f.UpdateForm})
        if (w && w->objectName() == name)
            return w;
    return nullptr;
}

void AccessibilityTest::windows_data() {
    QTest::addColumn<QString>("name");
    for (const char* w : {"MainForm", "OptionsForm", "HelpForm", "AboutForm", "UpdateForm"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void AccessibilityTest::everyControlHasAName() {
    QFETCH(QString, name);
    QWidget* win = window(name);
    QVERIFY(win);
    QStringList unnamed;
    int checked = 0;
    for (QWidget* w : win->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || w->isWindow())
            continue;
        // One that hands its focus on (the edit inside a time picker to the picker, a page control
        // to its tabs) is announced as the one that takes it.
        if (w->focusProxy())
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        ++checked;
        if (!sayable(a->text(QAccessible::Name)))
            unnamed << describe(w) + QStringLiteral(": '") + a->text(QAccessible::Name) + u'\'';
    }
    QVERIFY(checked > 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
}

void AccessibilityTest::tabOrderFollowsTheLayout() {
    QFETCH(QString, name);
    QWidget* win = window(name);
    QVERIFY(win);
    win->show();
    // The chain of tab stops from the window round to itself.
    QList<QWidget*> chain;
    for (QWidget* w = win->nextInFocusChain(); w != win; w = w->nextInFocusChain()) {
        // Radio buttons of a group are one stop, moved through with the arrow keys.
        // A hidden control (the version link before an offer) is no stop.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !qobject_cast<QRadioButton*>(w) &&
            w->isVisibleTo(win) && !chain.contains(w))
            chain << w;
        QVERIFY(chain.size() < 500);
    }
    QStringList wrong;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QWidget* a = chain[i - 1];
        const QWidget* b = chain[i];
        if (pageOf(a) != pageOf(b))
            continue;
        const QPoint pa = a->mapTo(win, QPoint());
        const QPoint pb = b->mapTo(win, QPoint());
        // A row may be a few pixels uneven.
        const bool sameRow = std::abs(pa.y() - pb.y()) <= 4;
        if (sameRow ? pb.x() <= pa.x() : pb.y() < pa.y())
            wrong << describe(a) + QStringLiteral(" before ") + describe(b);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void AccessibilityTest::labelsLeadToTheirControls() {
    // A label that names an edit box or a time picker takes the keyboard there.
    const TOptionsForm* o = forms().OptionsForm;
    const QList<std::pair<QLabel*, QWidget*>> pairs = {
        {o->UsernameFieldLabel, o->UsernameField},
        {o->ApikeyFieldLabel, o->ApikeyField},
        {o->sintFromLabel, o->sintFrom},
        {o->sintToLabel, o->sintTo},
    };
    for (const auto& [label, control] : pairs) {
        QVERIFY(label);
        QCOMPARE(label->buddy(), control);
    }
    for (QLineEdit* sound : {o->WarningSound, o->ErrorSound, o->RecoverySound}) {
        const QList<QLabel*> labels = sound->parentWidget()->findChildren<QLabel*>();
        QVERIFY2(
            std::any_of(labels.begin(), labels.end(), [sound](QLabel* l) { return l->buddy() == sound; }),
            qPrintable(sound->objectName()));
    }
}

// Every link of a window reads as a link named by its words, and the reader's press follows it.
void AccessibilityTest::linksReadAsLinks() {
    QFETCH(QString, name);
    QWidget* win = window(name);
    QVERIFY(win);
    const QList<ClickableLabel*> links = win->findChildren<ClickableLabel*>();
    QVERIFY(!links.isEmpty());
    for (ClickableLabel* link : links) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Link);
        QCOMPARE(a->text(QAccessible::Name), link->text());
        QVERIFY(a->state().linked);
        QAccessibleActionInterface* act = a->actionInterface();
        QVERIFY(act);
        QVERIFY(act->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // What a link opens goes through the test's desktop: nothing leaves the test.
        QSignalSpy followed(link, &ClickableLabel::clicked);
        act->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(followed.size(), 1);
    }
}

void AccessibilityTest::balloonIsANamedNotification() {
    TBaloonFrontForm* balloon = forms().BaloonFrontForm;
    balloon->Message->setText(QStringLiteral("1 target down"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(balloon);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Notification);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("1 target down"));
}

void AccessibilityTest::focusedLinkIsMarked_data() {
    QTest::addColumn<bool>("underlined");
    QTest::addColumn<int>("width"); // wider than its words, as a layout may make it
    QTest::newRow("plain") << false << 0;
    QTest::newRow("underlined") << true << 0;
    QTest::newRow("centred in a wide label") << false << 300;
}

void AccessibilityTest::focusedLinkIsMarked() {
    QFETCH(bool, underlined);
    QFETCH(int, width);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* link = new ClickableLabel(QStringLiteral("Click here to create an account."), &window, underlined);
    link->setAlignment(Qt::AlignCenter);
    if (width)
        link->setFixedWidth(width);
    auto* other = new QLineEdit(&window);
    layout->addWidget(link);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Tab is the way a link gets the focus.
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    const QImage plain = link->grab().toImage();
    QTest::keyClick(other, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(link->hasFocus());
    const QImage marked = link->grab().toImage();
    QVERIFY(marked != plain);
    // The mark frames the words: the label's corners stay as they were.
    if (width) {
        for (const QPoint corner : {QPoint(0, 0), QPoint(plain.width() - 1, plain.height() - 1)})
            QCOMPARE(marked.pixel(corner), plain.pixel(corner));
    }
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
