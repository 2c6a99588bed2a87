// The login window's start-up with a card file of the old format (Jet 3)
// beside the program: the question, the conversion with its progress
// window, the messages in their order, and logging in with the old
// password afterwards; No, a failure and a cancel leave the file as it was.

#include "auth/Form1.h"
#include "auth/LoginPicture.h"
#include "legacy/JetWriter.h"
#include "support/Control.h"
#include "support/FakeSeams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Lets QList<Message> and QList<jet3::Table> serve as columns of the data-driven startUp rows;
// QTest::addColumn and QFETCH need a registered metatype for each column type.
Q_DECLARE_METATYPE(QList<Message>)
Q_DECLARE_METATYPE(QList<jet3::Table>)

namespace {

const QString title = QStringLiteral(u"Tolu提示");
// The name the old file is kept under after a conversion; when a file of that name already exists,
// the third startUp row expects the same name with (2) before the extension.
const QString kept = QStringLiteral(u"toludatayinba-旧格式.mdb");

// The Yes/No question at start-up, with Yes as its default; keptName fills %1, so the question
// already quotes the name the old file will be kept under, the (2) name included.
Message askConvert(const QString &keptName = kept)
{
    return msg(
        QStringLiteral(u"数据库文件 toludatayinba.mdb 是旧版程序的格式。是否要把它转换为本程序的格式？\n"
                       u"转换后，原来的文件会改名为 %1 保留。")
            .arg(keptName),
        title, MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes);
}

// The notice after a successful conversion, quoting the card count and the kept name; for
// jet3::templateTables the rows expect a count of 4.
Message converted(int cards, const QString &keptName = kept)
{
    return msg(QStringLiteral(u"转换完成：共 %1 张卡。原来的文件已改名为 %2 保留。").arg(cards).arg(keptName),
        title);
}

// The usual question when bjt.jpg is missing; in the second and fifth rows it comes only after the
// conversion messages.
const Message askPicture = msg(QStringLiteral(u"背景图文件1 bjt.jpg 不在主目录，是否要创建？"), title,
    MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes);
const Message pictureDone = msg(QStringLiteral(u"创建 bjt.jpg 完成"), title);
// Answering No to the conversion ends in this critical message: the old file is then treated as
// one the program cannot open.
const Message foreign
    = msg(QStringLiteral(u"文件 toludatayinba.mdb 不是本程序的数据库，或者已经损坏，无法打开。"), title,
        MsgButtons::Ok, MsgIcon::Critical);
// The reason given, once, when the old file lacks table hm; noCards in startUp_data produces it by
// dropping the last template table.
const Message noTableHm
    = msg(QStringLiteral(u"旧格式文件 toludatayinba.mdb 中缺少表 hm，没有转换。旧文件没有改动。"), title,
        MsgButtons::Ok, MsgIcon::Critical);
const Message cancelled = msg(QStringLiteral(u"已取消转换。旧文件没有改动。"), title);
const Message loginFailed
    = msg(QStringLiteral(u"登录失败，有可能是密码错误！"), title, MsgButtons::Ok, MsgIcon::Critical);

// Returns an empty array when the file cannot be opened, so a comparison against oldBytes fails
// instead of crashing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lists hidden and system entries too, sorted by name, so a stray temporary file left by a
// conversion would show up in the before/after comparisons.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestOldFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void progressWindowCountsAndCancels();

private:
    Form1 *load();
    bool logIn(const QString &password);

    std::unique_ptr<TestSeams> t;
    QPointer<Form1> form;
    // Counts calls of the callback Form1 is given; logIn compares it before and after the click to
    // tell a successful login.
    int cardWindowShown = 0;
};

void TestOldFormat::init()
{
    t = std::make_unique<TestSeams>();
    cardWindowShown = 0;
}

void TestOldFormat::cleanup()
{
    QVERIFY2(t->boxes.problems().isEmpty(), qPrintable(t->boxes.problems()));
    deleteAllWindows();
    t.reset();
}

// The whole start-up dialogue (question, conversion, notices) runs inside this call, since startUp
// compares the recorded messages right after it returns and the progress test's watcher acts while
// it is still running.
Form1 *TestOldFormat::load()
{
    form = new Form1(t->seams(), [this] { ++cardWindowShown; });
    form->show();
    return form;
}

// Types the password into Text1 and clicks Command1; success means the callback ran at least once
// more during the click.
bool TestOldFormat::logIn(const QString &password)
{
    control<QLineEdit>(form, QStringLiteral("Text1"))->setText(password);
    const int before = cardWindowShown;
    QTest::mouseClick(control<QPushButton>(form, QStringLiteral("Command1")), Qt::LeftButton);
    return cardWindowShown > before;
}

void TestOldFormat::startUp_data()
{
    QTest::addColumn<QList<jet3::Table>>("old"); // the old file's tables
    QTest::addColumn<bool>("picturePresent");
    QTest::addColumn<QStringList>("alsoPresent"); // other files in the folder
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QList<Message>>("boxes");
    QTest::addColumn<bool>("converts");

    using L = QList<MsgResult>;
    using M = QList<Message>;
    // noCards is the template minus its last table, which the failing row expects to be the one
    // named hm.
    const QList<jet3::Table> shop = jet3::templateTables();
    QList<jet3::Table> noCards = shop;
    noCards.removeLast();

    // Answers are consumed in order: Yes for the question, Ok for the notice.
    QTest::newRow("yes: converted, and the old password logs in")
        << shop << true << QStringList{} << L{MsgResult::Yes, MsgResult::Ok} << M{askConvert(), converted(4)}
        << true;
    QTest::newRow("yes, then the picture question as usual")
        << shop << false << QStringList{} << L{MsgResult::Yes, MsgResult::Ok, MsgResult::Yes, MsgResult::Ok}
        << M{askConvert(), converted(4), askPicture, pictureDone} << true;
    // The taken name holds foreign bytes that must survive unchanged; startUp checks them after
    // load.
    QTest::newRow("the kept name is taken: the next number")
        << shop << true << QStringList{kept} << L{MsgResult::Yes, MsgResult::Ok}
        << M{askConvert(QStringLiteral(u"toludatayinba-旧格式(2).mdb")),
               converted(4, QStringLiteral(u"toludatayinba-旧格式(2).mdb"))}
        << true;
    // No, then Ok for the critical message; the file and folder must stay exactly as before.
    QTest::newRow("no: reported once as a file this program cannot open")
        << shop << true << QStringList{} << L{MsgResult::No, MsgResult::Ok} << M{askConvert(), foreign}
        << false;
    // No picture is present here, and the third answer, No, declines the picture question, so the
    // folder listing stays as it was.
    QTest::newRow("a conversion that fails says why, once")
        << noCards << false << QStringList{} << L{MsgResult::Yes, MsgResult::Ok, MsgResult::No}
        << M{askConvert(), noTableHm, askPicture} << false;
}

void TestOldFormat::startUp()
{
    QFETCH(QList<jet3::Table>, old);
    QFETCH(bool, picturePresent);
    QFETCH(QStringList, alsoPresent);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QList<Message>, boxes);
    QFETCH(bool, converts);

    const QString dbPath = t->appDir.filePath(QStringLiteral("toludatayinba.mdb"));
    // oldBytes keeps the exact bytes of the old file, so later checks can prove it was either kept
    // under the new name or left in place untouched.
    QVERIFY(jet3::write(dbPath, old));
    const QByteArray oldBytes = readFile(dbPath);
    if (picturePresent)
        QVERIFY(writeFile(t->appDir.filePath(QStringLiteral("bjt.jpg")), loginPicture()));
    for (const QString &name : alsoPresent)
        QVERIFY(writeFile(t->appDir.filePath(name), "someone's"));
    const QStringList before = entries(t->appDir.path());
    // Queued before load because every box comes up during it; an answer missing or left over is
    // reported by cleanup through problems().
    for (MsgResult a : answers)
        t->boxes.answer(a);

    load();
    QCOMPARE(t->boxes.messages(), boxes);
    // Cleared so that the messages of the later login attempt are compared on their own.
    t->boxes.clear();

    for (const QString &name : alsoPresent)
        QCOMPARE(readFile(t->appDir.filePath(name)), QByteArray("someone's"));
    if (converts) {
        // Only the third row has another file present, and that file is the kept name, so the
        // program must fall back to the (2) name.
        const QString keptName
            = alsoPresent.isEmpty() ? kept : QStringLiteral(u"toludatayinba-旧格式(2).mdb");
        QCOMPARE(readFile(t->appDir.filePath(keptName)), oldBytes);
        // A converted file is an SQLite database, recognised by the standard header that begins
        // every SQLite file.
        QVERIFY(readFile(dbPath).startsWith("SQLite format 3"));
        // The folder must gain exactly the kept file, plus bjt.jpg when it was missing and
        // created; both lists are sorted because the names are appended out of order.
        QStringList after = before;
        after.append(keptName);
        if (!picturePresent)
            after.append(QStringLiteral("bjt.jpg"));
        after.sort();
        QStringList now = entries(t->appDir.path());
        now.sort();
        QCOMPARE(now, after);
        // The password of the old file still logs in after the conversion.
        QVERIFY(logIn(QStringLiteral("640273815")));
    } else {
        QCOMPARE(readFile(dbPath), oldBytes);
        QCOMPARE(entries(t->appDir.path()), before);
        // Ok answers the login failure message that must follow, since the old file was never
        // converted.
        t->boxes.answer(MsgResult::Ok);
        QVERIFY(!logIn(QStringLiteral("640273815")));
        QCOMPARE(t->boxes.messages(), QList<Message>{loginFailed});
    }
}

// Many cards: the progress window counts them, stays responsive, and its
// Cancel stops the conversion with the old file as it was. The reader here
// is a fake that gives the cards slowly, so that there is time to look.
void TestOldFormat::progressWindowCountsAndCancels()
{
    QTemporaryDir programs;
    const QString fake = QDir(programs.path()).filePath(QStringLiteral("tolu-legacy-reader"));
    // A shell script standing in for the reader: with dl as second argument it prints a one-row
    // answer and exits; otherwise it announces 20000 rows and then prints one row every 0.02 s
    // forever, so only Cancel can end the conversion.
    QVERIFY(writeFile(fake,
        "#!/bin/sh\n"
        "if [ \"$2\" = dl ]; then printf 'tolu-legacy-reader 1\\ncolumns 1\\nrows 1\\nr 1:A\\nend 1\\n'; "
        "exit 0; fi\n"
        "printf 'tolu-legacy-reader 1\\ncolumns 5\\nrows 20000\\n'\n"
        "while :; do printf 'r 1:1 - - - 1:1\\n'; sleep 0.02; done\n"));
    // Without the owner's execute bit the program could not run the script.
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Points the program's search for the reader at the temporary folder that holds the script.
    t->programFolder.folder = programs.path();

    const QString dbPath = t->appDir.filePath(QStringLiteral("toludatayinba.mdb"));
    QVERIFY(jet3::write(dbPath, jet3::templateTables()));
    const QByteArray oldBytes = readFile(dbPath);
    QVERIFY(writeFile(t->appDir.filePath(QStringLiteral("bjt.jpg")), loginPicture()));
    const QStringList before = entries(t->appDir.path());
    // Yes to the conversion question, Ok to the cancelled notice.
    t->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok);

    QString label, windowTitle;
    bool clicked = false;
    QTimer watcher;
    // Polls every 20 ms while load's modal loops run; it waits until the progress window is
    // visible with a value of at least 10, so the count has visibly advanced, then records label
    // and title, checks that Cancel is the only button, and clicks it once, clicked guarding
    // against a second click.
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (clicked || !progress || !progress->isVisible() || progress->value() < 10)
            return;
        label = progress->findChild<QLabel *>()->text();
        windowTitle = progress->windowTitle();
        const QList<QPushButton *> buttons = progress->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral(u"取消"));
        clicked = true;
        QTest::mouseClick(buttons[0], Qt::LeftButton);
    });
    watcher.start(20);

    // Returns only after the cancel has unwound the conversion, so the watcher can stop here.
    load();
    watcher.stop();
    QVERIFY(clicked);
    QCOMPARE(windowTitle, title);
    // The label shows the running count before the slash and the total from the script's rows line
    // after it.
    QVERIFY2(label.startsWith(QStringLiteral(u"正在转换旧格式的数据库：已转换 "))
            && label.endsWith(u" / 20000 张卡"),
        qPrintable(label));
    // After the cancel the file bytes and the folder listing must equal those taken before load.
    QCOMPARE(t->boxes.messages(), (QList<Message>{askConvert(), cancelled}));
    QCOMPARE(readFile(dbPath), oldBytes);
    QCOMPARE(entries(t->appDir.path()), before);
}

QTEST_MAIN(TestOldFormat)
#include "tst_oldformat.moc"
