// The program's command line, and the start-up's use of the data folder it
// names: a folder that cannot be used stops the program with a message
// before anything is written.

#include "app/StartOptions.h"
#include "platform/SystemSeams.h"
#include "support/FakeSeams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each `*_data` slot fills a table of named rows, and QTest runs the slot of the same name once
// per row with that row's values fetched.
class TestStartOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data();
    void parses();
    void dataFolderThatCannotBeUsedStopsTheStart_data();
    void dataFolderThatCannotBeUsedStopsTheStart();
    void serverOption_data();
    void serverOption();
};

// The flags column packs three booleans into one string, one letter each, so a row sets only the
// letters it expects true. In rows with an error, the dataDir and flags columns are never
// compared, because `parses` returns before them.
void TestStartOptions::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QString>("flags"); // p: --print-data-dir, h: help, v: version
    QTest::addColumn<QString>("error"); // a part of the message; empty for none

    QTest::newRow("nothing") << QStringList{} << ""
                             << ""
                             << "";
    QTest::newRow("data folder") << QStringList{"--data-dir", "/srv/shop one"} << "/srv/shop one"
                                 << ""
                                 << "";
    QTest::newRow("data folder with =") << QStringList{"--data-dir=shop"} << "shop"
                                        << ""
                                        << "";
    QTest::newRow("print the data folder") << QStringList{"--data-dir", "x", "--print-data-dir"} << "x"
                                           << "p"
                                           << "";
    QTest::newRow("help") << QStringList{"--help"} << ""
                          << "h"
                          << "";
    QTest::newRow("short help") << QStringList{"-h"} << ""
                                << "h"
                                << "";
    QTest::newRow("version") << QStringList{"--version"} << ""
                             << "v"
                             << "";
    // `--datadir` is one letter short of `--data-dir`; it is refused as unknown rather than
    // guessed at, and the message quotes it as typed.
    QTest::newRow("unknown long option") << QStringList{"--datadir", "x"} << ""
                                         << "" << QStringLiteral(u"未知的选项：--datadir");
    QTest::newRow("unknown short option") << QStringList{"-x"} << ""
                                          << "" << QStringLiteral(u"未知的选项：-x");
    QTest::newRow("data folder without its value") << QStringList{"--data-dir"} << ""
                                                   << "" << QStringLiteral(u"--data-dir 后面要写数据目录");
    // An empty value after `=` is treated like no value at all and gets the same message.
    QTest::newRow("data folder empty") << QStringList{"--data-dir="} << ""
                                       << "" << QStringLiteral(u"--data-dir 后面要写数据目录");
    // A second `--data-dir` is an error even when it names another folder; neither value is kept.
    QTest::newRow("data folder twice") << QStringList{"--data-dir", "a", "--data-dir", "b"} << ""
                                       << "" << QStringLiteral(u"只能写一次");
    // An argument that is not an option is reported as extra, not taken as a data file.
    QTest::newRow("a file name instead of an option")
        << QStringList{"toludatayinba.mdb"} << ""
        << "" << QStringLiteral(u"多余的参数：toludatayinba.mdb");
}

void TestStartOptions::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, dataDir);
    QFETCH(QString, flags);
    QFETCH(QString, error);

    // Rows list only what follows the program name, so the name is put first as on a real command
    // line.
    arguments.prepend(QStringLiteral("tolu-cards"));
    const StartOptions options = parseStartOptions(arguments);
    // An error row needs only its part of the message to appear in the error; on failure the whole
    // message is printed.
    QVERIFY2(
        error.isEmpty() ? options.error.isEmpty() : options.error.contains(error), qPrintable(options.error));
    if (!error.isEmpty())
        return;
    QCOMPARE(options.dataDir, dataDir);
    QCOMPARE(options.printDataDir, flags.contains(QLatin1Char('p')));
    QCOMPARE(options.help, flags.contains(QLatin1Char('h')));
    QCOMPARE(options.version, flags.contains(QLatin1Char('v')));

    // What needs no windows is recognised on the raw command line as well,
    // before the application object exists.
    QList<QByteArray> bytes;
    // `bytes` owns the encoded arguments for as long as `argv` points into them, and `argv` is
    // filled in a second pass, once `bytes` no longer changes.
    std::vector<const char *> argv;
    for (const QString &a : std::as_const(arguments))
        bytes.append(a.toLocal8Bit());
    for (const QByteArray &b : std::as_const(bytes))
        argv.push_back(b.constData());
    // For every row without an error, the raw check must agree with the parsed options. For
    // example, `--help` and `--version` must be seen the same way by both.
    QCOMPARE(asksForNoWindows(int(argv.size()), argv.data()), options.withoutWindows());
}

void TestStartOptions::serverOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("error"); // a part of the message; empty for none

    QTest::newRow("none") << QStringList{} << ""
                          << "";
    QTest::newRow("a URL") << QStringList{"--server", "postgresql://till1@shop/tolu"}
                           << "postgresql://till1@shop/tolu"
                           << "";
    // Everything after the first `=` is the value, spaces and further `=` included:
    // `--server=host=shop dbname=tolu` gives `host=shop dbname=tolu`.
    QTest::newRow("key=value pairs, with the data folder")
        << QStringList{"--data-dir", "x", "--server=host=shop dbname=tolu"} << "host=shop dbname=tolu"
        << "";
    QTest::newRow("without its value")
        << QStringList{"--server"} << "" << QStringLiteral(u"--server 后面要写数据库服务器的地址");
    // A value of only blanks counts as no value.
    QTest::newRow("blank") << QStringList{"--server=  "} << ""
                           << QStringLiteral(u"--server 后面要写数据库服务器的地址");
    QTest::newRow("twice") << QStringList{"--server", "a", "--server", "b"} << ""
                           << QStringLiteral(u"--server 只能写一次");
}

void TestStartOptions::serverOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, server);
    QFETCH(QString, error);

    arguments.prepend(QStringLiteral("tolu-cards"));
    const StartOptions options = parseStartOptions(arguments);
    QVERIFY2(
        error.isEmpty() ? options.error.isEmpty() : options.error.contains(error), qPrintable(options.error));
    // The server is compared on error rows too, where it must stay empty.
    QCOMPARE(options.server, server);
}

void TestStartOptions::dataFolderThatCannotBeUsedStopsTheStart_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("problem"); // a part of the message; empty when the folder is used

    QTest::newRow("existing folder") << "folder"
                                     << "";
    QTest::newRow("missing folder") << "missing" << QStringLiteral(u"不存在");
    QTest::newRow("a file") << "file" << QStringLiteral(u"不是文件夹");
}

void TestStartOptions::dataFolderThatCannotBeUsedStopsTheStart()
{
    QFETCH(QString, situation);
    QFETCH(QString, problem);

    // A fresh temporary folder holds `shop`, which is made a folder, made a file, or left absent,
    // so rows do not see each other's leftovers.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("shop"));
    if (situation == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(folder));
    if (situation == QLatin1String("file")) {
        // Opening for writing creates an empty file at the path where the folder would be; it is
        // closed when `file` leaves the block.
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    StartOptions options;
    options.dataDir = folder;
    FakeMessageBoxes boxes;
    DataDirectory dataDir;
    // A row with a problem expects one message box, so one Ok reply is given to the fake
    // beforehand; a usable folder expects none.
    if (!problem.isEmpty())
        boxes.answer(MsgResult::Ok);
    const bool used = useDataFolder(options, dataDir, boxes);

    QCOMPARE(used, problem.isEmpty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    if (used) {
        QCOMPARE(dataDir.path(), folder);
        QVERIFY(boxes.shown.isEmpty());
        return;
    }
    QCOMPARE(boxes.shown.size(), 1);
    const Message shown = boxes.shown.first().message;
    // The message must carry its reason and the folder as the user would write it, in native
    // separators.
    QVERIFY2(shown.text.contains(problem) && shown.text.contains(QDir::toNativeSeparators(folder)),
        qPrintable(shown.text));
    QCOMPARE(shown.title, toluTitle());
    QCOMPARE(shown.icon, MsgIcon::Critical);
    QCOMPARE(shown.buttons, MsgButtons::Ok);
    // A refused folder leaves `dataDir` at its default, the program's own folder.
    QCOMPARE(dataDir.path(), QCoreApplication::applicationDirPath()); // still the default, unused
    // Nothing was written: the file is still a file, and a missing folder was not created.
    QCOMPARE(QFileInfo(folder).isFile(), situation == QLatin1String("file"));
    QCOMPARE(QFileInfo::exists(folder), situation != QLatin1String("missing"));
}

QTEST_MAIN(TestStartOptions)
#include "tst_startoptions.moc"
