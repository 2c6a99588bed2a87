/*
 * Tests the login window Form1 through QtTest, with fake seams standing in for message boxes, the
 * launcher, the clock, the data folder and the window registry. Each test lays out the data
 * folder, queues the answers the fake boxes are to give, then builds and shows the window. It then
 * checks the boxes shown, the files written, and whether the card-window callback ran. init makes
 * fresh seams and resets the callback counter; cleanup fails the test on any problem the fake
 * boxes recorded, then deletes every window before dropping the seams. The tests cover first-start
 * file creation, refusal, failure and reuse, password checks, keys, layout, and the about and
 * home-page labels.
 */
#include "about/GuanYu1.h"
#include "auth/Form1.h"
#include "auth/LoginPicture.h"
#include "data/DataControl.h"
#include "data/TemplateDatabase.h"
#include "digest/Module1.h"
#include "platform/Controls.h"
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

#include <memory>
#include <unistd.h>

// Lets QTest::addColumn and QFETCH carry lists of expected message boxes as test data.
Q_DECLARE_METATYPE(QList<Message>)

namespace {

// Every box the window shows carries this title, so each expected Message below uses it.
const QString title = QStringLiteral(u"Tolu提示");
// The first-start question about the database: Yes/No, with Yes as the default answer.
const Message askDatabase
    = msg(QStringLiteral(u"数据库文件 toludatayinba.mdb 不在主目录 是否要创建新的数据库？"), title,
        MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes);
// The box after the database is created; it names 640273815, which the tests type as the template
// database's password.
const Message databaseDone = msg(QStringLiteral(u"创建完成，默认登录口令为 640273815"), title);
// The first-start picture question, asked after the database question has been settled either way.
const Message askPicture = msg(QStringLiteral(u"背景图文件1 bjt.jpg 不在主目录，是否要创建？"), title,
    MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes);
const Message pictureDone = msg(QStringLiteral(u"创建 bjt.jpg 完成"), title);
// Shown for any refused non-empty password, with the Critical icon.
const Message loginFailed
    = msg(QStringLiteral(u"登录失败，有可能是密码错误！"), title, MsgButtons::Ok, MsgIcon::Critical);
// Shown, with a Warning icon, instead of loginFailed when the password box is empty.
const Message mustNotBeEmpty = msg(QStringLiteral(u"不能空"), title, MsgButtons::Ok, MsgIcon::Warning);

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void unwritableFolderReportsFailureAndWritesNothing_data();
    void unwritableFolderReportsFailureAndWritesNothing();
    void writtenFilesEqualTheProgramsCopies();
    void existingFilesAreUsedUnchanged();
    void pictureProblemsNameTheFile_data();
    void pictureProblemsNameTheFile();
    void questionsNameAnotherDataFolder();
    void cutOffFirstStartIsCleanedUp();

    void login_data();
    void login();
    void enterInPasswordBoxLogsIn();
    void wrongThenRightPassword();
    void showPasswordSurvivesFailedAttempt();
    void noDefaultButton();
    void layoutAndSettings();

    void welcomeLabelOpensOneAboutWindow();
    void homePageLabelStartsLauncher();

private:
    // Builds and shows a Form1 on the test seams, with a callback that counts card-window
    // showings; the first-start questions are answered from whatever was queued beforehand.
    Form1 *load();
    // The login window's controls, by name.
    template<class T>
    T *control(const char *name) const
    {
        return ::control<T>(form.data(), QLatin1String(name));
    }
    QLineEdit *box(const char *name) const { return control<QLineEdit>(name); }
    // Writes both data files byte for byte from the program's own copies, so loading asks no
    // questions.
    void provision();

    std::unique_ptr<TestSeams> t;
    // A QPointer, so it turns null once the window deletes itself; login tests wait on that after
    // a successful login.
    QPointer<Form1> form;
    // The number of times the window asked for the card window; 1 means exactly one successful
    // login.
    int cardWindowShown = 0;
};

void TestForm1::init()
{
    // Fresh seams each test, so queued answers, recorded boxes and the data folder never carry
    // over from an earlier test.
    t = std::make_unique<TestSeams>();
    cardWindowShown = 0;
}

void TestForm1::cleanup()
{
    // Any problem the fake boxes noted fails the test here, with the problem text as the failure
    // message.
    QVERIFY2(t->boxes.problems().isEmpty(), qPrintable(t->boxes.problems()));
    // Windows go first, while the seams they were built with still exist.
    deleteAllWindows();
    t.reset();
}

Form1 *TestForm1::load()
{
    // The lambda stands in for showing the card window; counting its calls is how tests see a
    // login succeed.
    form = new Form1(t->seams(), [this] { ++cardWindowShown; });
    form->show();
    return form;
}

// Both data files in place, as after a first start with two Yes answers.
void TestForm1::provision()
{
    QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral("toludatayinba.mdb")), templateDatabase()));
    QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral("bjt.jpg")), loginPicture()));
}

void TestForm1::startUp_data()
{
    QTest::addColumn<bool>("databasePresent");
    QTest::addColumn<bool>("picturePresent");
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QList<Message>>("boxes");
    QTest::addColumn<bool>("loginWorks");
    QTest::addColumn<bool>("pictureShown");

    using L = QList<MsgResult>;
    using M = QList<Message>;
    // Four answers in order: Yes to the database question, Ok to its done box, Yes to the picture
    // question, Ok to its done box.
    QTest::newRow("both missing, yes yes")
        << false << false << L{MsgResult::Yes, MsgResult::Ok, MsgResult::Yes, MsgResult::Ok}
        << M{askDatabase, databaseDone, askPicture, pictureDone} << true << true;
    // Two No answers leave no database, so even the default password is refused, and no picture is
    // shown.
    QTest::newRow("both missing, no no")
        << false << false << L{MsgResult::No, MsgResult::No} << M{askDatabase, askPicture} << false << false;
    // With the database present only the picture question comes; refusing it leaves Image1 empty
    // but login still works.
    QTest::newRow("picture missing, no")
        << true << false << L{MsgResult::No} << M{askPicture} << true << false;
    QTest::newRow("database missing, yes")
        << false << true << L{MsgResult::Yes, MsgResult::Ok} << M{askDatabase, databaseDone} << true << true;
    // Both files present: no boxes at all, an empty answer queue, and a working login.
    QTest::newRow("both present") << true << true << L{} << M{} << true << true;
}

void TestForm1::startUp()
{
    QFETCH(bool, databasePresent);
    QFETCH(bool, picturePresent);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QList<Message>, boxes);
    QFETCH(bool, loginWorks);
    QFETCH(bool, pictureShown);

    // Files and answers must be in place before load(), since the questions come up while the
    // window is built and shown.
    if (databasePresent)
        QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral("toludatayinba.mdb")), templateDatabase()));
    if (picturePresent)
        QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral("bjt.jpg")), loginPicture()));
    for (MsgResult a : answers)
        t->boxes.answer(a);

    load();
    QCOMPARE(t->boxes.messages(), boxes);
    // Image1 holds a pixmap exactly when the picture was shown.
    QCOMPARE(!control<CaptionLabel>("Image1")->pixmap().isNull(), pictureShown);
    if (pictureShown)
        QCOMPARE(control<CaptionLabel>("Image1")->size(), QSize(407, 306));

    // Clears the startup boxes so that only what the login click shows is compared below.
    t->boxes.clear();
    box("Text1")->setText(QStringLiteral("640273815"));
    // A refused login shows one box, so exactly one Ok is queued for it; a working login shows
    // none.
    if (!loginWorks)
        t->boxes.answer(MsgResult::Ok);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(cardWindowShown, loginWorks ? 1 : 0);
    QCOMPARE(t->boxes.messages(), loginWorks ? QList<Message>{} : QList<Message>{loginFailed});
}

// A folder the program cannot write to, or a folder in the way of the file:
// the user is told the file could not be created, no file (and no stray
// temporary file) is left, and every password is refused.
void TestForm1::unwritableFolderReportsFailureAndWritesNothing_data()
{
    QTest::addColumn<QString>("situation");
    // The owner loses write permission on the data folder.
    QTest::newRow("read-only folder") << "readonly";
    // A directory named toludatayinba.mdb sits where the file should go.
    QTest::newRow("directory in the way") << "directory";
}

void TestForm1::unwritableFolderReportsFailureAndWritesNothing()
{
    QFETCH(QString, situation);
    QString dir = t->appDir.path();
    if (situation == QLatin1String("readonly")) {
        // Read and execute only, so creating files in the folder should fail for an ordinary user.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
        // When the folder is still writable after that, the process ignores permissions, so the
        // test turns to /sys.
        if (::access(QFile::encodeName(dir).constData(), W_OK) == 0) {
            // Permissions do not stop this user (root): take a folder in
            // which nobody can create files instead (sysfs).
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            dir = QStringLiteral("/sys");
        }
    } else {
        // The directory occupies the database file's name, so the file cannot be created there.
        QVERIFY(QDir(dir).mkdir(QStringLiteral("toludatayinba.mdb")));
    }
    // The data folder is fixed to dir, which may be /sys, instead of the test folder the default
    // seams use.
    FixedDirectory folder(dir);
    const Seams seams{t->boxes, t->launcher, t->clock, folder, t->windows, t->programFolder};
    const QString dbPath = folder.filePath(QStringLiteral("toludatayinba.mdb"));
    // Lists every entry, hidden and system ones included, so a stray temporary file would show up
    // in the comparison below.
    const QStringList before
        = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

    // Yes to the database question, Ok to the failure report, No to the picture question.
    t->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok).answer(MsgResult::No);
    form = new Form1(seams, [this] { ++cardWindowShown; });
    form->show();
    // Write permission comes back right after the window is shown, so the test folder can be
    // removed later; the checks below do not need it.
    QFile::setPermissions(t->appDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Exactly three boxes: the question, the failure report and the picture question, with no done
    // box between them.
    QCOMPARE(t->boxes.shown.size(), 3);
    QCOMPARE(t->boxes.shown[0].message, askDatabase);
    const Message failure = t->boxes.shown[1].message;
    const QString failurePrefix = QStringLiteral(u"无法创建数据库文件 toludatayinba.mdb：");
    QVERIFY2(failure.text.startsWith(failurePrefix), qPrintable(failure.text));
    // The prefix alone is not enough: some reason text must follow it.
    QVERIFY(failure.text.size() > failurePrefix.size()); // the reason follows
    QCOMPARE(failure.title, title);
    QCOMPARE(failure.icon, MsgIcon::Critical);
    QCOMPARE(t->boxes.shown[2].message, askPicture);
    QVERIFY(!QFileInfo(dbPath).isFile());
    // No file and no stray temporary file left behind.
    QCOMPARE(
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);

    // Nothing was created, so even the default password is refused with a single box.
    t->boxes.clear();
    t->boxes.answer(MsgResult::Ok);
    box("Text1")->setText(QStringLiteral("640273815"));
    control<QPushButton>("Command1")->click();
    QCOMPARE(t->boxes.messages(), QList<Message>{loginFailed});
    QCOMPARE(cardWindowShown, 0);
}

void TestForm1::writtenFilesEqualTheProgramsCopies()
{
    // Yes and Ok to both questions, so both files are written.
    t->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok).answer(MsgResult::Yes).answer(MsgResult::Ok);
    load();
    const QByteArray database = fileBytes(t->appDir.filePath(QStringLiteral("toludatayinba.mdb")));
    const QByteArray picture = fileBytes(t->appDir.filePath(QStringLiteral("bjt.jpg")));
    QVERIFY(!database.isEmpty());
    QVERIFY(!picture.isEmpty());
    QCOMPARE(database, templateDatabase());
    QCOMPARE(picture, loginPicture());
    // Starts with the JPEG start-of-image marker.
    QVERIFY(picture.startsWith("\xFF\xD8"));
}

// A file that is found is used as it is: never replaced, even when it is no
// database at all.
void TestForm1::existingFilesAreUsedUnchanged()
{
    // Content that is no database, used to show that a found file is never replaced.
    const QByteArray garbage("this is not a database, but it is somebody's file");
    QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral("toludatayinba.mdb")), garbage));
    QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral("bjt.jpg")), loginPicture()));
    // The one Critical box is answered Ok; no creation question is asked, since the file exists.
    t->boxes.answer(MsgResult::Ok); // the record source says it cannot open the file
    load();
    QCOMPARE(t->boxes.shown.size(), 1);
    QCOMPARE(t->boxes.shown[0].message.icon, MsgIcon::Critical);
    // The file still holds exactly the bytes written before loading.
    QCOMPARE(fileBytes(t->appDir.filePath(QStringLiteral("toludatayinba.mdb"))), garbage);
}

// A picture that cannot be shown, or cannot be written, is reported by the
// file's name; what lies there is left as it is, and the login goes on.
void TestForm1::pictureProblemsNameTheFile_data()
{
    // Selects what the test puts at bjt.jpg before loading.
    QTest::addColumn<QString>("inTheWay"); // what lies at bjt.jpg: "garbage" or "directory"
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QList<Message>>("before"); // the boxes before the one reporting the problem
    QTest::addColumn<QString>("problem"); // that box's text, or the start of it
    QTest::addColumn<MsgIcon>("icon");

    // A picture file that exists but cannot be decoded: no question is asked, and a Warning box
    // with a fixed text is shown.
    QTest::newRow("unreadable picture")
        << "garbage" << QList<MsgResult>{MsgResult::Ok} << QList<Message>{}
        << QStringLiteral(u"背景图文件 bjt.jpg 无法显示。删除该文件后重新启动程序，即可重新创建。")
        << MsgIcon::Warning;
    // A directory at bjt.jpg: after Yes to the question, a Critical box starts with this prefix
    // and goes on with the reason.
    QTest::newRow("picture cannot be written")
        << "directory" << QList<MsgResult>{MsgResult::Yes, MsgResult::Ok} << QList<Message>{askPicture}
        << QStringLiteral(u"无法创建背景图文件 bjt.jpg：") << MsgIcon::Critical;
}

void TestForm1::pictureProblemsNameTheFile()
{
    QFETCH(QString, inTheWay);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QList<Message>, before);
    QFETCH(QString, problem);
    QFETCH(MsgIcon, icon);

    const QString picturePath = t->appDir.filePath(QStringLiteral("bjt.jpg"));
    // Writes the template database, so only the picture causes boxes.
    QVERIFY(writeTemplateFile(t->appDir.filePath(QStringLiteral("toludatayinba.mdb"))));
    const QByteArray garbage("not a picture");
    if (inTheWay == QLatin1String("garbage"))
        QVERIFY(writeBytes(picturePath, garbage));
    else
        QVERIFY(QDir(t->appDir.path()).mkdir(QStringLiteral("bjt.jpg")));
    for (MsgResult a : answers)
        t->boxes.answer(a);
    load();

    const QList<Message> shown = t->boxes.messages();
    // Exactly one box more than the expected earlier ones: the report is the last box shown.
    QCOMPARE(shown.size(), before.size() + 1);
    QCOMPARE(shown.mid(0, before.size()), before);
    const Message &report = shown.last();
    QVERIFY2(report.text.startsWith(problem), qPrintable(report.text));
    // A Warning report has no reason appended and must match in full; a Critical one must run past
    // its prefix.
    if (icon == MsgIcon::Warning)
        QCOMPARE(report.text, problem);
    else
        QVERIFY(report.text.size() > problem.size()); // the reason follows
    QCOMPARE(report.title, title);
    QCOMPARE(report.icon, icon);
    // In both cases no picture is shown.
    QVERIFY(control<CaptionLabel>("Image1")->pixmap().isNull());
    // What lay at bjt.jpg is untouched, whether file or directory.
    if (inTheWay == QLatin1String("garbage"))
        QCOMPARE(fileBytes(picturePath), garbage);
    else
        QVERIFY(QFileInfo(picturePath).isDir());

    t->boxes.clear();
    box("Text1")->setText(QStringLiteral("640273815"));
    control<QPushButton>("Command1")->click();
    // The picture problem does not block login with the default password.
    QCOMPARE(cardWindowShown, 1);
}

// With the data in a folder other than the program's own (the user's data
// folder of an installed program, or one named on the command line), the
// questions name that folder, and the files are written there.
void TestForm1::questionsNameAnotherDataFolder()
{
    // A data folder marked as the user's data folder, pointing at the test folder, so the
    // questions name that folder.
    DataDirectory folder;
    folder.setFolder({t->appDir.path(), DataFolder::UserData});
    const Seams seams{t->boxes, t->launcher, t->clock, folder, t->windows, t->programFolder};
    // The folder as the messages show it: a prefix and the path with the platform's separators.
    const QString where = QStringLiteral(u"数据目录 ") + QDir::toNativeSeparators(t->appDir.path());
    t->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok).answer(MsgResult::Yes).answer(MsgResult::Ok);
    form = new Form1(seams, [this] { ++cardWindowShown; });
    form->show();

    QCOMPARE(t->boxes.messages(),
        (QList<Message>{
            msg(QStringLiteral(u"数据库文件 toludatayinba.mdb 不在%1 是否要创建新的数据库？").arg(where),
                title, MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes),
            databaseDone,
            msg(QStringLiteral(u"背景图文件1 bjt.jpg 不在%1，是否要创建？").arg(where), title,
                MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes),
            pictureDone}));
    QCOMPARE(fileBytes(t->appDir.filePath(QStringLiteral("toludatayinba.mdb"))), templateDatabase());
    QCOMPARE(fileBytes(t->appDir.filePath(QStringLiteral("bjt.jpg"))), loginPicture());
    box("Text1")->setText(QStringLiteral("640273815"));
    control<QPushButton>("Command1")->click();
    QCOMPARE(cardWindowShown, 1);
}

// A first start that was cut off while writing the files out left their
// hidden temporary files behind: the next start removes them (and nothing
// else) and asks again.
void TestForm1::cutOffFirstStartIsCleanedUp()
{
    // Hidden, dot-prefixed temporary files with random suffixes, truncated to 4096 and 100 bytes,
    // as a cut-off write would leave.
    QVERIFY(writeBytes(
        t->appDir.filePath(QStringLiteral(".toludatayinba.mdb.q7Rx2B")), templateDatabase().left(4096)));
    QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral(".bjt.jpg.Lm3N0p")), loginPicture().left(100)));
    // Also hidden and named like the database, but with no random suffix; it must survive the
    // cleanup.
    QVERIFY(writeBytes(t->appDir.filePath(QStringLiteral(".toludatayinba.mdb.bak")), "somebody's own copy"));

    t->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok).answer(MsgResult::Yes).answer(MsgResult::Ok);
    load();
    // The temporary files do not count as the data files: both questions are asked again.
    QCOMPARE(t->boxes.messages(), (QList<Message>{askDatabase, databaseDone, askPicture, pictureDone}));
    // QDir sorts by name here, so the dot-prefixed backup comes first; the two temporary files
    // must be gone.
    QCOMPARE(QDir(t->appDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral(".toludatayinba.mdb.bak"), QStringLiteral("bjt.jpg"),
            QStringLiteral("toludatayinba.mdb")}));
}

void TestForm1::login_data()
{
    // Rows starting with lower: store the lower-cased digest of the rest, to show that the digest
    // comparison keeps letter case.
    QTest::addColumn<QString>("stored"); // password whose digest is stored; empty: the template's
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<Message>>("boxes");

    using M = QList<Message>;
    QTest::newRow("default password") << ""
                                      << "640273815" << true << M{};
    QTest::newRow("empty") << ""
                           << "" << false << M{mustNotBeEmpty};
    QTest::newRow("wrong") << ""
                           << "123456" << false << M{loginFailed};
    // Blanks are not trimmed: a password with a trailing or leading blank is refused.
    QTest::newRow("trailing blank") << ""
                                    << "640273815 " << false << M{loginFailed};
    QTest::newRow("leading blank") << ""
                                   << " 640273815" << false << M{loginFailed};
    QTest::newRow("blank only") << ""
                                << " " << false << M{loginFailed};
    QTest::newRow("letters, exact") << "Tolu2010"
                                    << "Tolu2010" << true << M{};
    // The password comparison keeps letter case.
    QTest::newRow("letters, wrong case") << "Tolu2010"
                                         << "tolu2010" << false << M{loginFailed};
    QTest::newRow("chinese") << QStringLiteral(u"积分密码") << QStringLiteral(u"积分密码") << true << M{};
    // The right password still fails once the stored digest is lower-cased.
    QTest::newRow("lower-case stored digest") << "lower:640273815"
                                              << "640273815" << false << M{loginFailed};
}

void TestForm1::login()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QList<Message>, boxes);

    provision();
    const QString dbPath = t->appDir.filePath(QStringLiteral("toludatayinba.mdb"));
    // mid(6) drops the six characters of lower:, leaving the password whose digest is stored.
    if (stored.startsWith(QLatin1String("lower:")))
        QVERIFY(Peer(dbPath).exec(
            QStringLiteral("UPDATE dl SET ma = ?"), {saltedPasswordDigest(stored.mid(6)).toLower()}));
    else if (!stored.isEmpty())
        QVERIFY(Peer(dbPath).exec(QStringLiteral("UPDATE dl SET ma = ?"), {saltedPasswordDigest(stored)}));

    load();
    // One Ok for each expected box, queued after loading since provision() leaves no startup
    // questions.
    for (int i = 0; i < boxes.size(); ++i)
        t->boxes.answer(MsgResult::Ok);
    // Focus first, so typeText sends keys to the password box as a user would.
    box("Text1")->setFocus();
    typeText(box("Text1"), typed);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);

    QCOMPARE(t->boxes.messages(), boxes);
    QCOMPARE(cardWindowShown, accepted ? 1 : 0);
    if (accepted) {
        // The window deletes itself, so QTRY waits for the deferred deletion to happen.
        QTRY_VERIFY(form.isNull()); // unloaded before the card window showed
    } else {
        QVERIFY(form->isVisible());
        // A refused password stays in the box, so the user can correct it.
        QCOMPARE(box("Text1")->text(), typed);
    }
}

void TestForm1::enterInPasswordBoxLogsIn()
{
    provision();
    load();
    t->boxes.answer(MsgResult::Ok);
    // Return in the empty box runs the same check as the button, so the empty-password warning
    // appears.
    QTest::keyClick(box("Text1"), Qt::Key_Return); // empty box: the warning
    QCOMPARE(t->boxes.messages(), QList<Message>{mustNotBeEmpty});
    QCOMPARE(cardWindowShown, 0);

    QTest::keyClicks(box("Text1"), QStringLiteral("640273815"));
    // The keypad's Enter works like Return.
    QTest::keyClick(box("Text1"), Qt::Key_Enter); // the keypad's Enter too
    QCOMPARE(cardWindowShown, 1);
}

void TestForm1::wrongThenRightPassword()
{
    provision();
    load();
    t->boxes.answer(MsgResult::Ok);
    // One digit short of the default password; it is refused with one box, answered by the Ok
    // queued above.
    QTest::keyClicks(box("Text1"), QStringLiteral("64027381"));
    QTest::keyClick(box("Text1"), Qt::Key_Return);
    QCOMPARE(cardWindowShown, 0);
    QCOMPARE(box("Text1")->text(), QStringLiteral("64027381"));
    // The refused text stays, so typing the missing 5 makes it 640273815, which is accepted.
    QTest::keyClicks(box("Text1"), QStringLiteral("5"));
    QTest::keyClick(box("Text1"), Qt::Key_Return);
    QCOMPARE(cardWindowShown, 1);
}

void TestForm1::showPasswordSurvivesFailedAttempt()
{
    provision();
    load();
    QCOMPARE(box("Text1")->echoMode(), QLineEdit::Password);
    // In password mode the box hides each character behind an asterisk.
    QCOMPARE(box("Text1")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box("Text1")),
        int('*'));

    // Clicking the caption label next to the check box leaves the check box unchanged.
    QTest::mouseClick(control<CaptionLabel>("Label2"), Qt::LeftButton); // the caption label does not toggle
    QVERIFY(!control<QCheckBox>("Check1")->isChecked());

    control<QCheckBox>("Check1")->click();
    QCOMPARE(box("Text1")->echoMode(), QLineEdit::Normal);
    box("Text1")->setText(QStringLiteral("secret"));
    t->boxes.answer(MsgResult::Ok);
    control<QPushButton>("Command1")->click();
    // A refused login keeps both the check box and the shown password as they were.
    QVERIFY(control<QCheckBox>("Check1")->isChecked());
    QCOMPARE(box("Text1")->echoMode(), QLineEdit::Normal);
    QCOMPARE(box("Text1")->text(), QStringLiteral("secret"));

    control<QCheckBox>("Check1")->click();
    QCOMPARE(box("Text1")->echoMode(), QLineEdit::Password);
    // Back in password mode, input methods are off for the box.
    QVERIFY(!box("Text1")->testAttribute(Qt::WA_InputMethodEnabled));
}

// Enter on the check box does nothing: the window has no default button.
void TestForm1::noDefaultButton()
{
    provision();
    load();
    box("Text1")->setText(QStringLiteral("640273815"));
    control<QCheckBox>("Check1")->setFocus();
    // Return on the focused check box neither logs in nor toggles it.
    QTest::keyClick(control<QCheckBox>("Check1"), Qt::Key_Return);
    QCOMPARE(cardWindowShown, 0);
    QVERIFY(!control<QCheckBox>("Check1")->isChecked());
    // Command1 is neither the default button nor auto-default, so Enter elsewhere never triggers
    // it.
    QVERIFY(!control<QPushButton>("Command1")->isDefault());
    QVERIFY(!control<QPushButton>("Command1")->autoDefault());

    // A button with the focus takes Enter like Space.
    control<QPushButton>("Command1")->setFocus();
    // Enter on the focused button does click it, and login succeeds.
    QTest::keyClick(control<QPushButton>("Command1"), Qt::Key_Return);
    QCOMPARE(cardWindowShown, 1);
}

void TestForm1::layoutAndSettings()
{
    provision();
    load();
    QCOMPARE(form->windowTitle(), QStringLiteral(u"登录用户口令 积分卡管理 -Tolu系列软件"));
    // The window and its controls keep fixed pixel sizes and positions.
    QCOMPARE(form->size(), QSize(336, 201));
    QCOMPARE(box("Text1")->geometry(), QRect(72, 64, 193, 18));
    QCOMPARE(control<QPushButton>("Command1")->geometry(), QRect(96, 112, 137, 33));
    QCOMPARE(control<QCheckBox>("Check1")->geometry(), QRect(200, 88, 13, 12));
    QCOMPARE(control<CaptionLabel>("Label1")->text(), QStringLiteral(u"请输入管理员密码："));
    QCOMPARE(control<CaptionLabel>("Label1")->pos(), QPoint(32, 48));
    QCOMPARE(control<QPushButton>("Command1")->text(), QStringLiteral(u"登入"));
    QVERIFY(!box("Text2")->isVisible());
    // Text2 is hidden yet holds the stored digest, here the template's digest of the default
    // password.
    QCOMPARE(box("Text2")->text(), saltedPasswordDigest(QStringLiteral("640273815")));
    QCOMPARE(box("Text1")->toolTip(), QStringLiteral(u"请输入密码"));
    QCOMPARE(control<CaptionLabel>("Label4")->toolTip(), QStringLiteral(u"点击打开网页"));
    QCOMPARE(control<CaptionLabel>("Label3")->toolTip(), QStringLiteral(u"关于"));
    // Label3 and Label4 use a custom bitmap cursor; Label4's hot spot is at 5,0.
    QCOMPARE(control<CaptionLabel>("Label3")->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(control<CaptionLabel>("Label4")->cursor().hotSpot(), QPoint(5, 0));
    // Label4 looks like a link: dark blue, underlined text.
    QCOMPARE(control<CaptionLabel>("Label4")->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    QVERIFY(control<CaptionLabel>("Label4")->font().underline());
    QVERIFY(!control<CaptionLabel>("Label1")->autoFillBackground()); // the picture shows through
    // The window must be active before the focused widget can be checked.
    QVERIFY(QTest::qWaitForWindowActive(form));
    QCOMPARE(QApplication::focusWidget(), box("Text1"));

    // Keyboard focus runs password box, button, check box.
    QCOMPARE(box("Text1")->nextInFocusChain(), static_cast<QWidget *>(control<QPushButton>("Command1")));
    QWidget *afterButton = control<QPushButton>("Command1")->nextInFocusChain();
    // Skips widgets that cannot take focus or are hidden, such as Text2, to reach the next stop
    // Tab would reach.
    while (afterButton->focusPolicy() == Qt::NoFocus || !afterButton->isVisible())
        afterButton = afterButton->nextInFocusChain();
    QCOMPARE(afterButton, static_cast<QWidget *>(control<QCheckBox>("Check1")));
}

void TestForm1::welcomeLabelOpensOneAboutWindow()
{
    provision();
    load();
    QTest::mouseClick(control<CaptionLabel>("Label3"), Qt::LeftButton);
    // The about window comes from the seams' window registry, so the test can find it there.
    GuanYu1 *about = t->windows.existing<GuanYu1>();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    // The about window is parented to the login window.
    QCOMPARE(about->parentWidget(), static_cast<QWidget *>(form));
    QTest::mouseClick(control<CaptionLabel>("Label3"), Qt::LeftButton);
    // A second click reuses the same about window instead of making another.
    QCOMPARE(t->windows.existing<GuanYu1>(), about);
    int count = 0;
    // Counts visible about windows among all top-level widgets, to be sure only one is on screen.
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<GuanYu1 *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(count, 1);
    // The login window stays enabled, so the about window is modeless.
    QVERIFY(form->isEnabled()); // modeless
}

void TestForm1::homePageLabelStartsLauncher()
{
    provision();
    load();
    QTest::mouseClick(control<CaptionLabel>("Label4"), Qt::LeftButton);
    // One click opens exactly one address through the launcher seam.
    QCOMPARE(t->launcher.opened.size(), 1);
    QVERIFY(t->launcher.opened[0].startsWith(QLatin1String("http")));

    // With the launcher set to fail, the click shows one Critical box and the login window stays
    // open.
    t->launcher.fail = true;
    t->boxes.answer(MsgResult::Ok);
    QTest::mouseClick(control<CaptionLabel>("Label4"), Qt::LeftButton);
    QCOMPARE(t->boxes.shown.size(), 1);
    QCOMPARE(t->boxes.shown[0].message.icon, MsgIcon::Critical);
    QVERIFY(form->isVisible());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
