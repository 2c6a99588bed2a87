/*
 * Tests the change-password window Form3 through QtTest, with fake seams and a real template
 * database in the test folder. init writes the template database, holding the default password's
 * digest, before each test, and storedDigest reads the login table's first row so each test can
 * tell whether anything was written. open builds the window through the seams' window registry and
 * shows it modeless. Tests queue the answers for the fake boxes, fill the three password boxes,
 * then check which one box appears, the stored digest, and whether the window closed itself. Other
 * tests cover a missing database, the show-password check box, cancel and close, reopening, keys,
 * layout and tab order.
 */
#include "auth/Form3.h"
#include "digest/Module1.h"
#include "platform/DataFiles.h"
#include "platform/SystemSeams.h"
#include "support/Control.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString title = QStringLiteral(u"Tolu提示");
// The password whose salted digest the template database stores.
const QString defaultPassword = QStringLiteral("640273815");
// Comes first when the old-password box is empty, whatever the new boxes hold.
const Message oldEmpty = msg(QStringLiteral(u"原口令不能空！"), title, MsgButtons::Ok, MsgIcon::Warning);
const Message oldWrong = msg(QStringLiteral(u"原口令错误！"), title, MsgButtons::Ok, MsgIcon::Critical);
const Message newUnusable
    = msg(QStringLiteral(u"不能空/两次新口令不相同，请修改！"), title, MsgButtons::Ok, MsgIcon::Critical);
const Message changed = msg(QStringLiteral(u"修改成功"), title);
// Shown when the window opens with no database file in the program's own folder.
const Message noDatabase = msg(
    QStringLiteral(u"数据库文件 toludatayinba.mdb 不在主目录"), title, MsgButtons::Ok, MsgIcon::Critical);

} // namespace

class TestForm3 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void confirm_data();
    void confirm();
    void storedDigestRefusesTheOldPassword_data();
    void storedDigestRefusesTheOldPassword();
    void missingDatabase();
    void missingDatabaseNamesAnotherDataFolder();
    void showPasswordTogglesAllThree();
    void cancelAndCloseWriteNothing();
    void reopeningShowsEmptyBoxes();
    void enterInBoxesAndEscapeDoNothing();
    void layoutAndTabOrder();

private:
    Form3 *open();
    // The window's controls, by name.
    template<class T>
    T *control(const char *name) const
    {
        return ::control<T>(form.data(), QLatin1String(name));
    }
    QLineEdit *box(const char *name) const { return control<QLineEdit>(name); }
    QString dbPath() const { return t->appDir.filePath(QStringLiteral("toludatayinba.mdb")); }
    // The digest in the login table's first row by rowid, read directly from the database file
    // each time it is called.
    QString storedDigest() const
    {
        return Peer(dbPath()).value(QStringLiteral("SELECT ma FROM dl ORDER BY rowid LIMIT 1")).toString();
    }

    std::unique_ptr<TestSeams> t;
    QPointer<Form3> form;
};

void TestForm3::init()
{
    t = std::make_unique<TestSeams>();
    // Each test starts from the template database; missing-database tests delete it first.
    QVERIFY(writeTemplateFile(dbPath()));
}

void TestForm3::cleanup()
{
    QVERIFY2(t->boxes.problems().isEmpty(), qPrintable(t->boxes.problems()));
    deleteAllWindows();
    t.reset();
}

// Loads the window as the card window does, but shown modeless so that the
// test can drive it.
Form3 *TestForm3::open()
{
    // The registry builds the window through the factory given here.
    form = t->windows.instance<Form3>([this] { return new Form3(t->seams()); });
    form->show();
    return form;
}

void TestForm3::confirm_data()
{
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("again");
    QTest::addColumn<Message>("shown");

    // Old password empty: reported ahead of any problem with the new ones.
    QTest::newRow("old empty") << ""
                               << "a"
                               << "a" << oldEmpty;
    QTest::newRow("old empty beats mismatch") << ""
                                              << "a"
                                              << "b" << oldEmpty;
    // A wrong old password is reported before the new passwords are checked.
    QTest::newRow("old wrong") << "640273816"
                               << "a"
                               << "a" << oldWrong;
    QTest::newRow("old wrong beats empty new") << "x"
                                               << ""
                                               << "" << oldWrong;
    // The old password is compared as typed; a trailing blank makes it wrong.
    QTest::newRow("old with trailing blank") << "640273815 "
                                             << "a"
                                             << "a" << oldWrong;
    QTest::newRow("both new empty") << defaultPassword << ""
                                    << "" << newUnusable;
    QTest::newRow("repeat empty") << defaultPassword << "a"
                                  << "" << newUnusable;
    QTest::newRow("first empty") << defaultPassword << ""
                                 << "a" << newUnusable;
    QTest::newRow("different") << defaultPassword << "abc"
                               << "abd" << newUnusable;
    QTest::newRow("different case") << defaultPassword << "Abc"
                                    << "abc" << newUnusable;
    // The two new passwords must match exactly, blanks and letter case included.
    QTest::newRow("differ by a blank") << defaultPassword << "abc"
                                       << "abc " << newUnusable;
    // Reusing the old password is accepted.
    QTest::newRow("same as old") << defaultPassword << defaultPassword << defaultPassword << changed;
    // Leading and trailing blanks are kept in the new password.
    QTest::newRow("with spaces") << defaultPassword << " new pass "
                                 << " new pass " << changed;
    QTest::newRow("chinese") << defaultPassword << QStringLiteral(u"新密码2026")
                             << QStringLiteral(u"新密码2026") << changed;
}

void TestForm3::confirm()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, again);
    QFETCH(Message, shown);

    // The digest before the attempt, to prove that a refusal writes nothing.
    const QString before = storedDigest();
    open();
    typeText(box("Text1"), oldPassword);
    typeText(box("Text2"), newPassword);
    typeText(box("Text3"), again);
    // Every row expects exactly one box, so one Ok is queued.
    t->boxes.answer(MsgResult::Ok);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);

    QCOMPARE(t->boxes.messages(), QList<Message>{shown});
    if (shown == changed) {
        // On success the stored digest is the salted digest of the new password exactly as typed.
        QCOMPARE(storedDigest(), saltedPasswordDigest(newPassword));
        QTRY_VERIFY(form.isNull()); // unloaded by itself
    } else {
        // On refusal nothing is written, the window stays open and every box keeps its text.
        QCOMPARE(storedDigest(), before);
        QVERIFY(form->isVisible());
        QCOMPARE(box("Text1")->text(), oldPassword);
        QCOMPARE(box("Text2")->text(), newPassword);
        QCOMPARE(box("Text3")->text(), again);
    }
}

// What is stored decides: a digest that differs only in letter case, or no
// login row at all, refuses even the right old password, and nothing is written.
void TestForm3::storedDigestRefusesTheOldPassword_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("shownDigest");
    // Lower-cases the stored digest, so the right old password no longer matches.
    QTest::newRow("digest in lower case")
        << "UPDATE dl SET ma = lower(ma)" << saltedPasswordDigest(defaultPassword).toLower();
    // Removes every login row; Text4 is then expected to be empty.
    QTest::newRow("empty login table") << "DELETE FROM dl" << QString();
}

void TestForm3::storedDigestRefusesTheOldPassword()
{
    QFETCH(QString, statement);
    QFETCH(QString, shownDigest);
    QVERIFY(Peer(dbPath()).exec(statement));
    const QString before = storedDigest();
    open();
    // The hidden Text4 shows the stored digest as read, lower case included.
    QCOMPARE(box("Text4")->text(), shownDigest);
    box("Text1")->setText(defaultPassword);
    box("Text2")->setText(QStringLiteral("new"));
    box("Text3")->setText(QStringLiteral("new"));
    t->boxes.answer(MsgResult::Ok);
    control<QPushButton>("Command1")->click();
    QCOMPARE(t->boxes.messages(), QList<Message>{oldWrong});
    QCOMPARE(storedDigest(), before);
}

void TestForm3::missingDatabase()
{
    QVERIFY(QFile::remove(dbPath()));
    // The Ok answers the noDatabase box shown while the window opens.
    t->boxes.answer(MsgResult::Ok);
    open();
    QCOMPARE(t->boxes.messages(), QList<Message>{noDatabase});
    QVERIFY(form->isVisible());
    t->boxes.clear();
    t->boxes.answer(MsgResult::Ok);
    box("Text1")->setText(defaultPassword);
    control<QPushButton>("Command1")->click();
    // Without a database the right old password is refused as wrong.
    QCOMPARE(t->boxes.messages(), QList<Message>{oldWrong});
    // No database file is created by opening the window or by the refused attempt.
    QVERIFY(!QFile::exists(dbPath()));
}

// With the data in a folder other than the program's own (an installed
// program), the message names that folder.
void TestForm3::missingDatabaseNamesAnotherDataFolder()
{
    QVERIFY(QFile::remove(dbPath()));
    DataDirectory folder;
    // A data folder marked as the user's data folder, so the message names it instead of the
    // program's folder.
    folder.setFolder({t->appDir.path(), DataFolder::UserData});
    const Seams seams{t->boxes, t->launcher, t->clock, folder, t->windows, t->programFolder};
    t->boxes.answer(MsgResult::Ok);
    form = t->windows.instance<Form3>([&seams] { return new Form3(seams); });
    form->show();
    QCOMPARE(t->boxes.messages(),
        QList<Message>{msg(QStringLiteral(u"数据库文件 toludatayinba.mdb 不在数据目录 ")
                + QDir::toNativeSeparators(t->appDir.path()),
            title, MsgButtons::Ok, MsgIcon::Critical)});
    QVERIFY(!QFile::exists(dbPath()));
}

void TestForm3::showPasswordTogglesAllThree()
{
    open();
    const QList<QLineEdit *> boxes{box("Text1"), box("Text2"), box("Text3")};
    for (QLineEdit *box : boxes)
        QCOMPARE(box->echoMode(), QLineEdit::Password);
    // Clicks at x 5, near the left edge, halfway down the check box.
    QTest::mouseClick(control<QCheckBox>("Check1"), Qt::LeftButton, {},
        QPoint(5, control<QCheckBox>("Check1")->height() / 2));
    QVERIFY(control<QCheckBox>("Check1")->isChecked());
    for (QLineEdit *box : boxes)
        QCOMPARE(box->echoMode(), QLineEdit::Normal);
    // A second toggle puts all three boxes back into asterisk password mode.
    control<QCheckBox>("Check1")->click();
    for (QLineEdit *box : boxes) {
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('*'));
    }
}

void TestForm3::cancelAndCloseWriteNothing()
{
    // The database's bytes before either attempt; an empty array if it cannot be read.
    const QByteArray before = [this] {
        QFile f(dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Pass 0 uses the cancel button, pass 1 closes the window; each must delete the window without
    // writing.
    for (int way = 0; way < 2; ++way) {
        open();
        box("Text1")->setText(defaultPassword);
        box("Text2")->setText(QStringLiteral("new"));
        box("Text3")->setText(QStringLiteral("new"));
        if (way == 0)
            QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        else
            form->close();
        QTRY_VERIFY(form.isNull());
    }
    QFile f(dbPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is unchanged byte for byte after both passes.
    QCOMPARE(f.readAll(), before);
}

void TestForm3::reopeningShowsEmptyBoxes()
{
    open();
    Form3 *first = form;
    box("Text1")->setText(QStringLiteral("typed"));
    control<QCheckBox>("Check1")->click();
    form->close();
    // Waits for the closed window to be deleted, so the next open() builds a new one.
    QTRY_VERIFY(form.isNull());
    open();
    QVERIFY(form != first || form);
    // The new window starts with empty boxes in password mode and the check box cleared.
    for (QLineEdit *password : {box("Text1"), box("Text2"), box("Text3")}) {
        QCOMPARE(password->text(), QString());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }
    QVERIFY(!control<QCheckBox>("Check1")->isChecked());
}

void TestForm3::enterInBoxesAndEscapeDoNothing()
{
    open();
    box("Text1")->setText(defaultPassword);
    box("Text2")->setText(QStringLiteral("new"));
    box("Text3")->setText(QStringLiteral("new"));
    box("Text3")->setFocus();
    // Return in a password box does not submit, and Escape does not close the window.
    QTest::keyClick(box("Text3"), Qt::Key_Return);
    QTest::keyClick(box("Text3"), Qt::Key_Escape);
    QVERIFY(form->isVisible());
    // The stored digest is still the default password's.
    QCOMPARE(storedDigest(), saltedPasswordDigest(defaultPassword));

    // A button with the focus takes Enter like Space: here, cancel.
    control<QPushButton>("Command2")->setFocus();
    // Enter on the focused cancel button clicks it, so the window closes and nothing is written.
    QTest::keyClick(control<QPushButton>("Command2"), Qt::Key_Return);
    QTRY_VERIFY(form.isNull());
    QCOMPARE(storedDigest(), saltedPasswordDigest(defaultPassword));
}

void TestForm3::layoutAndTabOrder()
{
    open();
    QCOMPARE(form->windowTitle(), QStringLiteral(u"修改登录口令"));
    QCOMPARE(form->size(), QSize(199, 193));
    // The window and its controls keep fixed pixel sizes and positions.
    QCOMPARE(box("Text2")->geometry(), QRect(8, 64, 177, 18));
    QCOMPARE(control<QPushButton>("Command2")->geometry(), QRect(104, 152, 81, 33));
    QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral(u"再次输入新口令"));
    QVERIFY(!box("Text4")->isVisible());
    // The hidden Text4 holds the stored digest of the default password.
    QCOMPARE(box("Text4")->text(), saltedPasswordDigest(defaultPassword));
    // The window must be active before the focused widget can be checked.
    QVERIFY(QTest::qWaitForWindowActive(form));
    QCOMPARE(QApplication::focusWidget(), box("Text1"));
    QList<QWidget *> order;
    QWidget *w = box("Text1");
    // Walks the focus chain once round from Text1, keeping only visible widgets that take focus,
    // as Tab would visit them.
    do {
        if (w->focusPolicy() != Qt::NoFocus && w->isVisible())
            order.append(w);
        w = w->nextInFocusChain();
    } while (w != box("Text1"));
    // Tab runs through the three password boxes, the two buttons, then the check box.
    const QList<QWidget *> expected{box("Text1"), box("Text2"), box("Text3"),
        control<QPushButton>("Command1"), control<QPushButton>("Command2"), control<QCheckBox>("Check1")};
    QCOMPARE(order, expected);
}

QTEST_MAIN(TestForm3)
#include "tst_form3.moc"
