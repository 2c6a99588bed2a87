#include "app/Program.h"
#include "auth/LoginPicture.h"
#include "cards/Form2.h"
#include "platform/QtMessageBoxes.h"
#include "support/Control.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <optional>
#include <unistd.h>

// The program told to end (SIGTERM at shutdown or logout, SIGINT, SIGHUP,
// the end of the desktop session) ends as if its window were closed: an edit
// typed but not yet saved by a move is stored; what the database refuses is
// said on standard error, since nobody is there to ask; no message box holds
// the end up. In this process through the installed handlers and a real
// raise(), and once with the real program on a private X server.
class TestShutdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void endsAsIfTheWindowWereClosed_data();
    void endsAsIfTheWindowWereClosed();
    void endsWhileAQuestionIsOpen();
    void endOfSessionStoresWithoutEnding();
    void realProgram_data();
    void realProgram();

private:
    Form2 *openCards(const Seams &seams);

    std::unique_ptr<TestSeams> t;
    QString dbPath;
};

namespace {

const QString remark = QStringLiteral(u"备注");

// What the program writes to standard error (fd 2) while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StandardErrorCapture() { restore(); }
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// The program's own lines on standard error (Qt's warnings aside).
QStringList programLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral(u"Tolu积分卡管理系统：")))
            lines.append(line);
    return lines;
}

QList<QVariantList> cards(const QString &path)
{
    Peer peer(path);
    return peer.cards();
}

// Runs the event loop until the program leaves it; a program that does not
// end fails instead of hanging.
int runUntilEnd()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    return QCoreApplication::exec();
}

} // namespace

void TestShutdown::init()
{
    t = std::make_unique<TestSeams>();
    dbPath = t->appDir.filePath(QStringLiteral("toludatayinba.mdb"));
    QVERIFY(writeTemplateFile(dbPath));
    // Whatever the test runner left them at (ignored, in a background job),
    // the signals start with their default action, as for a program started
    // from a desktop.
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
}

void TestShutdown::cleanup()
{
    QVERIFY2(t->boxes.problems().isEmpty(), qPrintable(t->boxes.problems()));
    deleteAllWindows();
    t.reset();
}

Form2 *TestShutdown::openCards(const Seams &seams)
{
    Form2 *window = seams.windows.instance<Form2>([&] { return new Form2(seams); });
    window->show();
    return window;
}

void TestShutdown::endsAsIfTheWindowWereClosed_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("pending"); // remark, new card, refused balance, no database
    QTest::addColumn<QVariantList>("card"); // the card (looked up by number) afterwards; empty: none
    QTest::addColumn<QStringList>("told"); // what standard error must say, each part in one line

    const QVariantList template1{"1", "Tolu", QStringLiteral(u"2010年09月25日 12时58分26秒"), "1", "100"};
    QVariantList remarked = template1;
    remarked[3] = QStringLiteral(u"关店前改的");
    QTest::newRow("SIGTERM, remark typed") << int(SIGTERM) << "remark" << remarked << QStringList();
    QTest::newRow("SIGINT, new card typed")
        << int(SIGINT) << "new card"
        << QVariantList{"90210", QVariant(), QVariant(), QStringLiteral(u"新卡"), QVariant()}
        << QStringList();
    // The balance emptied cannot be stored; the remark beside it can.
    QTest::newRow("SIGHUP, balance refused")
        << int(SIGHUP) << "refused balance" << remarked
        << QStringList{QStringLiteral(u"积分卡号 1 的“当前积分”没有保存，输入的内容是（空）"),
               QStringLiteral(u"无法保存：“当前积分”不能为空。")};
    QTest::newRow("SIGTERM, no database")
        << int(SIGTERM) << "no database" << QVariantList()
        << QStringList{QStringLiteral(u" 的“备注”没有保存，输入的内容是“关店前改的”"),
               QStringLiteral(u"没有打开数据库，输入的内容无法保存。")};
}

void TestShutdown::endsAsIfTheWindowWereClosed()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, pending);
    QFETCH(QVariantList, card);
    QFETCH(QStringList, told);

    if (pending == QLatin1String("no database")) {
        QVERIFY(QFile::remove(dbPath));
        t->boxes.answer(MsgResult::Ok); // the card window's load says the file is missing
    }
    Program program(t->seams());
    program.endWhenTold();
    Form2 *window = openCards(t->seams());
    const qsizetype boxesBefore = t->boxes.shown.size();

    if (pending == QLatin1String("new card")) {
        window->TIANJIA_Click();
        typeText(control<QLineEdit>(window, QStringLiteral("Text1")), QStringLiteral("90210"));
    } else {
        control<QRadioButton>(window, QStringLiteral("Option1"))->setChecked(true);
    }
    auto *remarkBox = control<QLineEdit>(window, QStringLiteral("Text4"));
    remarkBox->clear();
    typeText(remarkBox,
        pending == QLatin1String("new card") ? QStringLiteral(u"新卡") : QStringLiteral(u"关店前改的"));
    if (pending == QLatin1String("refused balance"))
        control<QLineEdit>(window, QStringLiteral("Text5"))->clear();

    StandardErrorCapture standardError;
    QTimer::singleShot(0, qApp, [signalNumber] { ::raise(signalNumber); });
    QCOMPARE(runUntilEnd(), 0);
    QVERIFY(program.ending());
    const QStringList lines = programLines(standardError.text());

    QCOMPARE(t->boxes.shown.size(), boxesBefore); // nobody was asked
    if (card.isEmpty()) {
        QVERIFY(!QFileInfo::exists(dbPath));
    } else {
        QVERIFY(cards(dbPath).contains(card));
    }
    if (told.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        for (const QString &part : told)
            QVERIFY2(lines.first().contains(part), qPrintable(lines.first()));
    }
}

// A question box is open (here: whether to delete the card) when the
// program is told to end: it gives way as if dismissed, the typed edit is
// stored, and the card is not deleted.
void TestShutdown::endsWhileAQuestionIsOpen()
{
    QtMessageBoxes realBoxes;
    const Seams seams{realBoxes, t->launcher, t->clock, t->appDir, t->windows, t->programFolder};
    Program program(seams);
    program.endWhenTold();
    Form2 *window = openCards(seams);
    control<QRadioButton>(window, QStringLiteral("Option1"))->setChecked(true);
    auto *remarkBox = control<QLineEdit>(window, QStringLiteral("Text4"));
    remarkBox->clear();
    typeText(remarkBox, QStringLiteral(u"问的时候关机"));

    bool questionWasOpen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) && !questionWasOpen) {
            questionWasOpen = true;
            ::raise(SIGTERM);
        }
    });
    poll.start(10);
    QTimer::singleShot(0, window, &Form2::Command1_Click);
    QCOMPARE(runUntilEnd(), 0);
    QVERIFY(questionWasOpen);
    QCOMPARE(cards(dbPath).size(), 4);
    QCOMPARE(cards(dbPath).first().at(3).toString(), QStringLiteral(u"问的时候关机"));
}

// The session manager asks the program to save: the edit is stored, the
// program goes on (the session may still go on), and closing the window
// afterwards has nothing left to ask about.
void TestShutdown::endOfSessionStoresWithoutEnding()
{
    auto *manager = qApp->findChild<QSessionManager *>();
    QVERIFY(manager);
    Program program(t->seams());
    program.endWhenTold();
    Form2 *window = openCards(t->seams());
    control<QRadioButton>(window, QStringLiteral("Option1"))->setChecked(true);
    control<QLineEdit>(window, QStringLiteral("Text5"))->clear(); // refused: given up, and said
    auto *remarkBox = control<QLineEdit>(window, QStringLiteral("Text4"));
    remarkBox->clear();
    typeText(remarkBox, QStringLiteral(u"注销之前"));

    StandardErrorCapture standardError;
    Q_EMIT qGuiApp->commitDataRequest(*manager);
    const QStringList lines = programLines(standardError.text());
    QVERIFY(!program.ending());
    QCOMPARE(cards(dbPath).first().at(3).toString(), QStringLiteral(u"注销之前"));
    QCOMPARE(cards(dbPath).first().at(4).toString(), QStringLiteral("100"));
    QCOMPARE(lines.size(), 1);
    QVERIFY(window->isVisible());
    QVERIFY(window->close()); // no box: the fake would fail on one
    QVERIFY(t->boxes.shown.isEmpty());
}

// The real program on a private X server, driven by synthetic key presses.
void TestShutdown::realProgram_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("a card typed, not yet saved") << "typed card";
    QTest::newRow("first start, its question open") << "question open";
}

void TestShutdown::realProgram()
{
    QFETCH(QString, situation);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        QSKIP("needs Xvfb and xdotool (scripts/deps installs them)");

    // The program keeps its data beside itself: a copy in a folder of its own.
    const QString folder = t->appDir.path();
    const QString program = QDir(folder).filePath(QStringLiteral("tolu-cards"));
    QVERIFY(QFile::copy(QStringLiteral(TOLU_PROGRAM), program));
    if (situation == QLatin1String("question open"))
        QVERIFY(QFile::remove(dbPath));
    else
        QVERIFY(writeBytes(QDir(folder).filePath(QStringLiteral("bjt.jpg")), loginPicture()));

    QProcess server;
    server.start(xvfb,
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1024x768x24")});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() != QProcess::Running, 20000);
    const QString display = QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed();
    QVERIFY2(display.size() > 1, "Xvfb did not start");
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished();
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("TOLU_FIRST_PAINT_EXIT"));
    // In the sanitizer build the program's own leaks fail the run; the X
    // platform's D-Bus library keeps a buffer to the end, which is not ours.
    QTemporaryFile suppressions;
    QVERIFY(suppressions.open());
    suppressions.write("leak:libdbus-1.so\n");
    suppressions.flush();
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions.fileName());
    // Runs xdotool; its output, or nothing when it failed.
    const auto x = [&](const QStringList &args) -> std::optional<QString> {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(xdotool, args);
        if (!tool.waitForFinished(20000) || tool.exitCode() != 0) {
            tool.kill();
            tool.waitForFinished();
            return std::nullopt;
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    };
    // Waits for a window whose title matches, and gives it the keyboard.
    const auto focus = [&](const QString &title) {
        const std::optional<QString> found = x({QStringLiteral("search"), QStringLiteral("--sync"),
            QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        const QString window = found.value_or(QString()).section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty() && x({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    };

    QProcess cards;
    cards.setProcessEnvironment(env);
    cards.start(program, {});
    QVERIFY(cards.waitForStarted());
    const auto stopProgram = qScopeGuard([&] {
        cards.kill();
        cards.waitForFinished();
    });

    if (situation == QLatin1String("typed card")) {
        QVERIFY(focus(QStringLiteral(u"^登录用户口令")));
        x({QStringLiteral("type"), QStringLiteral("640273815")});
        x({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(focus(QStringLiteral(u"^Tolu积分卡管理系统$")));
        // 文件 > 操作 > 添加记录 (a new card, in edit mode), its number typed,
        // then 帮助 > 关于: once the About window shows, the program has
        // taken every key before it. Nothing moves, so nothing is saved.
        x({QStringLiteral("key"), QStringLiteral("alt+f"), QStringLiteral("c"), QStringLiteral("t")});
        x({QStringLiteral("type"), QStringLiteral("90210")});
        x({QStringLiteral("key"), QStringLiteral("alt+h"), QStringLiteral("a")});
        QVERIFY(focus(QStringLiteral(u"^关于$")));
    } else {
        // The first start asks whether to create the database.
        QVERIFY(focus(QStringLiteral(u"^Tolu提示$")));
    }

    ::kill(pid_t(cards.processId()), SIGTERM);
    QVERIFY(cards.waitForFinished(20000));
    if (situation == QLatin1String("typed card")) {
        QVERIFY2(Peer(dbPath).cards().contains(
                     QVariantList{"90210", QVariant(), QVariant(), QVariant(), QVariant()}),
            "the card typed is not in the file");
    } else {
        QVERIFY(!QFileInfo::exists(dbPath)); // not answered, so not created
    }
    // Ended by itself, not killed by the signal, and with nothing to say.
    const QString standardError = QString::fromUtf8(cards.readAllStandardError());
    QCOMPARE(cards.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cards.exitCode() == 0, qPrintable(standardError));
    QCOMPARE(programLines(standardError), QStringList());
}

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
