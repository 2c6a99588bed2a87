/*
 * Drives the whole program through four steps in one run of the event loop: a first start in an
 * empty folder, work on a card, a password change and a second login. runSteps takes the steps as
 * member-function pointers. It runs the first one, counts it, and schedules itself with the rest
 * on a zero-delay timer. It quits the loop when the list is empty or a check has failed. The test
 * slot sets the shared seams pointer t and dbPath before the loop starts and clears t afterwards.
 */
#include "app/Program.h"
#include "auth/Form1.h"
#include "auth/Form3.h"
#include "cards/Form2.h"
#include "digest/Module1.h"
#include "support/Control.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The first cell of a statement's first row, read through a connection of
// its own, as another program would.
QString sqlText(const QString &path, const QString &statement)
{
    return Peer(path).value(statement).toString();
}

} // namespace

// The whole program in one process, from a first start in an empty folder:
// every step runs from the running event loop, as it does for a user, so a
// program that ended on its own between two windows would stop the run.
class TestEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartWorkAndNewPassword();

private:
    void step1FirstStartAndLogin();
    void step2LookUpAndChangeBalance();
    void step3ChangePassword();
    void step4LoginAgain();

    void runSteps(QList<void (TestEndToEnd::*)()> steps);

    TestSeams *t = nullptr;
    int completed = 0;
    QString dbPath;
    const QString newPassword = QStringLiteral(u"新口令 2026");
};

void TestEndToEnd::runSteps(QList<void (TestEndToEnd::*)()> steps)
{
    // A failed QVERIFY only returns from its step, and completed still counts it. The next call
    // sees the failure here and quits, so exec returns and the checks after it report.
    if (steps.isEmpty() || QTest::currentTestFailed()) {
        QCoreApplication::quit();
        return;
    }
    auto step = steps.takeFirst();
    (this->*step)();
    ++completed;
    // The steps list is captured by value because each call takes one step off it. The zero-delay
    // timer lets pending events run before the next step, such as a window closing.
    QTimer::singleShot(0, this, [this, steps] { runSteps(steps); });
}

void TestEndToEnd::firstStartWorkAndNewPassword()
{
    TestSeams seams;
    t = &seams;
    dbPath = seams.appDir.filePath(QStringLiteral("toludatayinba.mdb"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    // Closing the last window quits the program here, so a count of exactly 1 shows the only quit
    // came from runSteps. It would be higher if the program had ended between two windows.
    int stepsRun = 0; // times the program began to quit
    QList<void (TestEndToEnd::*)()> steps{&TestEndToEnd::step1FirstStartAndLogin,
        &TestEndToEnd::step2LookUpAndChangeBalance, &TestEndToEnd::step3ChangePassword,
        &TestEndToEnd::step4LoginAgain};
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { ++stepsRun; });
    QTimer::singleShot(0, this, [this, steps] { runSteps(steps); });
    QCoreApplication::exec();

    // All four steps ran.
    QCOMPARE(completed, 4);
    QCOMPARE(stepsRun, 1);
    QVERIFY2(seams.boxes.problems().isEmpty(), qPrintable(seams.boxes.problems()));
    deleteAllWindows();
    t = nullptr;
}

void TestEndToEnd::step1FirstStartAndLogin()
{
    // Four answers are queued for the four boxes a first start shows.
    t->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok).answer(MsgResult::Yes).answer(MsgResult::Ok);
    Form1 *login = Program(t->seams()).start();
    QCOMPARE(t->boxes.shown.size(), 4);
    QVERIFY(QFileInfo(dbPath).isFile());
    // The newly created card table holds four cards.
    QCOMPARE(sqlText(dbPath, QStringLiteral("SELECT count(*) FROM hm")), QStringLiteral("4"));

    QTest::keyClicks(control<QLineEdit>(login, "Text1"), QStringLiteral("640273815"));
    QTest::keyClick(control<QLineEdit>(login, "Text1"), Qt::Key_Return);
    QVERIFY(t->windows.existing<Form2>());
}

void TestEndToEnd::step2LookUpAndChangeBalance()
{
    // Still running after the login window went: the card window is up.
    QVERIFY(!t->windows.existing<Form1>());
    Form2 *cards = t->windows.existing<Form2>();
    QVERIFY(cards && cards->isVisible());

    auto *lookUp = control<QLineEdit>(cards, "Text6");
    // Selecting all first makes the typed "2" replace the search text instead of adding to it.
    lookUp->selectAll();
    QTest::keyClicks(lookUp, QStringLiteral("2"));
    QTest::keyClick(lookUp, Qt::Key_Return);
    QCOMPARE(control<QLineEdit>(cards, "Text1")->text(), QStringLiteral("2"));
    // Card 2 starts with a balance of -100.
    QCOMPARE(control<QLineEdit>(cards, "Text5")->text(), QStringLiteral("-100"));

    // This button is what makes the balance box editable, as the next check confirms.
    control<QRadioButton>(cards, "Option1")->click();
    auto *balance = control<QLineEdit>(cards, "Text5");
    QVERIFY(!balance->isReadOnly());
    balance->selectAll();
    QTest::keyClicks(balance, QStringLiteral("250"));
    // Command4 stores the edit and moves on, so afterwards the window shows card 3.
    QTest::mouseClick(control<QPushButton>(cards, "Command4"), Qt::LeftButton);

    QCOMPARE(sqlText(dbPath, QStringLiteral("SELECT 当前积分 FROM hm WHERE 积分卡号 = '2'")),
        QStringLiteral("250"));
    QCOMPARE(control<QLineEdit>(cards, "Text1")->text(), QStringLiteral("3"));
}

void TestEndToEnd::step3ChangePassword()
{
    Form2 *cards = t->windows.existing<Form2>();
    QVERIFY(cards);
    bool driven = false;
    // trigger() runs the modal Form3 in its own loop and returns only after it closes. This timer
    // fires inside that loop and fills in the dialog. If no Form3 is active, it does nothing and
    // the check on driven fails.
    QTimer::singleShot(0, this, [this, &driven] {
        auto *form = qobject_cast<Form3 *>(QApplication::activeModalWidget());
        if (!form)
            return;
        driven = true;
        control<QLineEdit>(form, "Text1")->setText(QStringLiteral("640273815"));
        control<QLineEdit>(form, "Text2")->setText(newPassword);
        control<QLineEdit>(form, "Text3")->setText(newPassword);
        // This answers the success box that the change shows.
        t->boxes.answer(MsgResult::Ok);
        QTest::mouseClick(control<QPushButton>(form, "Command1"), Qt::LeftButton);
    });
    control<QAction>(cards, "XGKL")->trigger();
    QVERIFY(driven);
    QCOMPARE(t->boxes.shown.last().message.text, QStringLiteral(u"修改成功"));
    // The dl table now holds the salted digest of the new password.
    QCOMPARE(sqlText(dbPath, QStringLiteral("SELECT ma FROM dl")), saltedPasswordDigest(newPassword));
    QVERIFY(!t->windows.existing<Form3>());
}

void TestEndToEnd::step4LoginAgain()
{
    // Both files exist now, so this start shows no boxes and consumes none of the queued answers.
    Form1 *login = Program(t->seams()).start(); // both files are there now: no questions
    const int before = int(t->boxes.shown.size());
    // One Ok answers the failure box, since the original password no longer logs in.
    t->boxes.answer(MsgResult::Ok);
    control<QLineEdit>(login, "Text1")->setText(QStringLiteral("640273815"));
    control<QPushButton>(login, "Command1")->click();
    QCOMPARE(t->boxes.shown.size(), before + 1);
    QCOMPARE(t->boxes.shown.last().message.text, QStringLiteral(u"登录失败，有可能是密码错误！"));

    control<QLineEdit>(login, "Text1")->setText(newPassword);
    control<QPushButton>(login, "Command1")->click();
    // The box count is unchanged, so the new password logged in without a box, and the login
    // window is gone or hidden.
    QCOMPARE(t->boxes.shown.size(), before + 1);
    QVERIFY(!t->windows.existing<Form1>() || !t->windows.existing<Form1>()->isVisible());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
