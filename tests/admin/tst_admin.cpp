// The administration command as a user runs it: the real executable in a
// process of its own, on small database and CSV files. Whatever goes wrong,
// the database stays byte for byte as it was.

#include "digest/Module1.h"
#include "legacy/JetWriter.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using Rows = QList<QVariantList>; // a null QVariant for Null

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
    QString text() const { return QString::fromUtf8(out) + err; }
};

QVariant null() { return QVariant(); }
QVariant t(const char16_t *text) { return QString::fromUtf16(text); }

// Cards that hold everything the CSV form must carry: Null and the empty
// text, commas, quotes, line breaks, blanks, Chinese, 50 characters.
Rows trickyCards()
{
    return {
        {t(u"1"), t(u"张三"), t(u"2010年09月25日 12时58分26秒"), t(u"老顾客"), t(u"100")},
        {t(u"2"), null(), t(u""), null(), t(u"-5")},
        {t(u"A,1"), t(u"say \"hi\""), t(u"两行\r\n第二行"), t(u" blank "), null()},
        {null(), t(u""), t(u"\""), t(u"line\nbreak"), t(u"0")},
        {QString(50, u'卡'), QString(50, u'x'), t(u"﻿starts with a BOM"), t(u"€ and ¥"), t(u"7")},
    };
}

QByteArray sha(const QString &path)
{
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestAdmin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void commandLine_data();
    void commandLine();
    void backup_data();
    void backup();
    void restore_data();
    void restore();
    void restoreWaitsForAReader();
    void check_data();
    void check();
    void exportCards_data();
    void exportCards();
    void importCards_data();
    void importCards();
    void roundTrip_data();
    void roundTrip();
    void resetPassword_data();
    void resetPassword();
    void convertLegacy_data();
    void convertLegacy();
    void copyToServer_data();
    void copyToServer();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString db() const { return path(QStringLiteral("toludatayinba.mdb")); }
    // The database with these cards (the template's login row).
    void makeDatabase(const QString &file, const Rows &cards);
    Rows cardsOf(const QString &file);
    // Runs the command; a file size limit (bytes) makes every write beyond
    // it fail, as a full disk would.
    Run admin(const QStringList &arguments, qint64 fileSizeLimit = 0);
    // Prepares what a case names: "garbage", "missing", "folder", or a
    // database with the given cards.
    void place(const QString &file, const QString &what);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAdmin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAdmin::makeDatabase(const QString &file, const Rows &cards)
{
    QVERIFY(writeTemplateFile(file));
    Peer peer(file);
    QVERIFY(peer.exec(QStringLiteral("DELETE FROM hm")));
    for (const QVariantList &card : cards)
        QVERIFY(peer.exec(
            QStringLiteral(
                u"INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) VALUES (?, ?, ?, ?, ?)"),
            card));
}

Rows TestAdmin::cardsOf(const QString &file) { return Peer(file).cards(); }

void TestAdmin::place(const QString &file, const QString &what)
{
    if (what == QLatin1String("garbage"))
        QVERIFY(writeBytes(file, QByteArray(4096, 'x')));
    else if (what == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(file));
    else if (what == QLatin1String("cards"))
        makeDatabase(file, trickyCards());
}

Run TestAdmin::admin(const QStringList &arguments, qint64 fileSizeLimit)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    if (fileSizeLimit > 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            const struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);
        });
    }
    process.start(QStringLiteral(TOLU_ADMIN), arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestAdmin::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("no subcommand") << QStringList{} << 2 << QStringLiteral(u"缺少子命令");
    QTest::newRow("unknown subcommand") << QStringList{"copy"} << 2 << QStringLiteral(u"未知的子命令：copy");
    QTest::newRow("unknown option") << QStringList{"check", "--force"} << 2
                                    << QStringLiteral(u"未知的选项：--force");
    QTest::newRow("missing argument") << QStringList{"restore"} << 2 << QStringLiteral(u"restore 缺少参数");
    QTest::newRow("one argument too many")
        << QStringList{"check", "x"} << 2 << QStringLiteral(u"多余的参数：x");
    QTest::newRow("option of another subcommand")
        << QStringList{"backup", "--encoding", "gbk"} << 2 << QStringLiteral(u"没有选项 --encoding");
    QTest::newRow("convert-legacy names its files")
        << QStringList{"--db", "a", "convert-legacy", "b", "c"} << 2 << QStringLiteral(u"没有选项 --db");
    QTest::newRow("unknown encoding")
        << QStringList{"export", "--encoding", "latin1"} << 2 << QStringLiteral(u"未知的编码：latin1");
    QTest::newRow("two databases") << QStringList{"--db", "a", "--data-dir", "b", "check"} << 2
                                   << QStringLiteral(u"只能用一个");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral(u"子命令：");
    for (const char *sub :
        {"backup", "restore", "check", "export", "import", "reset-password", "convert-legacy"})
        QTest::addRow("%s --help", sub) << QStringList{sub,
            "--help"} << 0 << QStringLiteral(u"用法：tolu-cards-admin [选项] %1").arg(QLatin1String(sub));
}

void TestAdmin::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    const Run run = admin(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    // Help goes to standard output, a wrong command line to standard error.
    QCOMPARE(run.out.isEmpty(), exitCode != 0);
}

void TestAdmin::backup_data()
{
    QTest::addColumn<QString>("database"); // "cards", "garbage", "missing", "folder"
    QTest::addColumn<QString>("target"); // "" for the default, else a path below the folder
    // What is at the target beforehand: "", "file", "folder", "backups" (a
    // file in the backup folder's place); "full": the disk refuses writes.
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("beside the database") << "cards"
                                         << ""
                                         << "" << 0 << QStringLiteral(u"已把数据库备份到");
    QTest::newRow("named file") << "cards"
                                << "copy.mdb"
                                << "" << 0 << QStringLiteral(u"已把数据库备份到");
    QTest::newRow("named file exists") << "cards"
                                       << "copy.mdb"
                                       << "file" << 1 << QStringLiteral(u"已有同名的文件");
    QTest::newRow("folder in the way") << "cards"
                                       << "copy.mdb"
                                       << "folder" << 1 << QStringLiteral(u"已有同名的文件");
    QTest::newRow("folder missing") << "cards"
                                    << "nowhere/copy.mdb"
                                    << "" << 1 << QStringLiteral(u"文件夹不存在");
    QTest::newRow("disk refuses a write midway") << "cards"
                                                 << "copy.mdb"
                                                 << "full" << 1 << QStringLiteral(u"文件太大");
    QTest::newRow("backup folder is a file") << "cards"
                                             << ""
                                             << "backups" << 1 << QStringLiteral(u"不是文件夹");
    QTest::newRow("no database") << "missing"
                                 << ""
                                 << "" << 1 << QStringLiteral(u"找不到数据库文件");
    QTest::newRow("not our database") << "garbage"
                                      << ""
                                      << "" << 1 << QStringLiteral(u"不是本程序的数据库");
    QTest::newRow("a folder, not a database") << "folder"
                                              << ""
                                              << "" << 1 << QStringLiteral(u"是一个文件夹");
}

void TestAdmin::backup()
{
    QFETCH(QString, database);
    QFETCH(QString, target);
    QFETCH(QString, inTheWay);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    place(db(), database);
    if (inTheWay == QLatin1String("file"))
        QVERIFY(writeBytes(path(target), "mine"));
    if (inTheWay == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path(target)));
    if (inTheWay == QLatin1String("backups"))
        QVERIFY(writeBytes(path(QStringLiteral("backups")), "mine"));
    const QByteArray before = sha(db());
    const QStringList listed = entries(m_dir->path());

    QStringList arguments{QStringLiteral("--db"), db(), QStringLiteral("backup")};
    if (!target.isEmpty())
        arguments.append(path(target));
    const Run run = admin(arguments, inTheWay == QLatin1String("full") ? 8192 : 0);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    QCOMPARE(sha(db()), before);
    if (exitCode != 0) {
        // Nothing written: no copy, no temporary file.
        QCOMPARE(entries(m_dir->path()), listed);
        if (inTheWay == QLatin1String("file"))
            QCOMPARE(fileBytes(path(target)), QByteArray("mine"));
        return;
    }
    QCOMPARE(run.err, QString()); // no progress line where standard error is no terminal
    QString copy = path(target);
    if (target.isEmpty()) {
        const QStringList made = entries(path(QStringLiteral("backups")));
        QCOMPARE(made.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^toludatayinba-\\d{8}-\\d{6}\\.mdb$"))
                     .match(made.first())
                     .hasMatch(),
            qPrintable(made.first()));
        copy = path(QStringLiteral("backups/") + made.first());
    }
    QCOMPARE(cardsOf(copy), trickyCards());
    QCOMPARE(Peer(copy).value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
}

void TestAdmin::restore_data()
{
    QTest::addColumn<QString>(
        "source"); // "backup", "garbage", "missing", "damaged", "self", "no cards table"
    QTest::addColumn<QString>("database"); // "cards", "missing"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("from a backup") << "backup"
                                   << "cards" << 0 << QStringLiteral(u"恢复前的数据库保存在");
    QTest::newRow("no database yet") << "backup"
                                     << "missing" << 0 << QStringLiteral(u"已从");
    QTest::newRow("backup missing") << "missing"
                                    << "cards" << 1 << QStringLiteral(u"找不到数据库文件");
    QTest::newRow("not our database") << "garbage"
                                      << "cards" << 1 << QStringLiteral(u"不是本程序的数据库");
    QTest::newRow("another program's database") << "no cards table"
                                                << "cards" << 1 << QStringLiteral(u"缺少表 hm");
    QTest::newRow("damaged backup") << "damaged"
                                    << "cards" << 1 << QStringLiteral(u"不能用来恢复");
    QTest::newRow("the database itself") << "self"
                                         << "cards" << 1 << QStringLiteral(u"就是当前的数据库");
}

void TestAdmin::restore()
{
    QFETCH(QString, source);
    QFETCH(QString, database);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    place(db(), database);
    const Rows current = database == QLatin1String("cards") ? trickyCards() : Rows();
    const Rows kept{{t(u"9"), t(u"备份里的卡"), null(), null(), t(u"90")}};
    QString file = path(QStringLiteral("old.mdb"));
    if (source == QLatin1String("backup")) {
        makeDatabase(file, kept);
    } else if (source == QLatin1String("garbage")) {
        place(file, source);
    } else if (source == QLatin1String("self")) {
        file = db();
    } else if (source == QLatin1String("no cards table")) {
        makeDatabase(file, kept);
        QVERIFY(Peer(file).exec(QStringLiteral("DROP TABLE hm")));
    } else if (source == QLatin1String("damaged")) {
        // A page of the card table's index overwritten: the file opens, but
        // the engine's integrity check finds the damage.
        makeDatabase(file, kept);
        QByteArray bytes = fileBytes(file);
        const int pageSize = 4096;
        QVERIFY(bytes.size() >= 4 * pageSize);
        const int page = Peer(file)
                             .value(QStringLiteral(
                                 "SELECT rootpage FROM sqlite_master WHERE name = 'hm_card_number_nocase'"))
                             .toInt();
        QVERIFY(page > 1);
        bytes.replace((page - 1) * pageSize + 8, 200, QByteArray(200, '\x7f'));
        QVERIFY(writeBytes(file, bytes));
    }
    const QByteArray before = sha(db());

    const Run run = admin({QStringLiteral("--db"), db(), QStringLiteral("restore"), file});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    if (exitCode != 0) {
        QCOMPARE(sha(db()), before);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("backups"))));
        return;
    }
    QCOMPARE(cardsOf(db()), kept);
    if (database == QLatin1String("cards")) {
        // The safety copy holds what the database held.
        const QStringList made = entries(path(QStringLiteral("backups")));
        QCOMPARE(made.size(), 1);
        QCOMPARE(cardsOf(path(QStringLiteral("backups/") + made.first())), current);
    }
}

void TestAdmin::restoreWaitsForAReader()
{
    // Another program holds the database open and is in the middle of
    // reading it: the restore waits for it, and the reader sees the old
    // cards whole until it is done, then the new ones whole.
    makeDatabase(db(), trickyCards());
    const Rows kept{{t(u"9"), t(u"备份里的卡"), null(), null(), t(u"90")}};
    makeDatabase(path(QStringLiteral("old.mdb")), kept);
    Peer program(db());
    QVERIFY(program.exec(QStringLiteral("BEGIN")));
    QCOMPARE(program.cards(), trickyCards());

    QProcess restore;
    restore.start(QStringLiteral(TOLU_ADMIN),
        {QStringLiteral("--db"), db(), QStringLiteral("restore"), path(QStringLiteral("old.mdb"))});
    QVERIFY(restore.waitForStarted());
    QTest::qWait(500);
    QCOMPARE(restore.state(), QProcess::Running);
    QCOMPARE(program.cards(), trickyCards());
    QVERIFY(program.exec(QStringLiteral("COMMIT")));

    QVERIFY(restore.waitForFinished(30000));
    QCOMPARE(restore.exitCode(), 0);
    QCOMPARE(program.cards(), kept);
    QCOMPARE(program.value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
}

void TestAdmin::check_data()
{
    QTest::addColumn<QString>("change"); // SQL run on a database with the tricky cards, or a file to place
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says");

    QTest::newRow("as the program writes it")
        << "" << 0 << QStringList{QStringLiteral(u"积分卡：5 张"), QStringLiteral(u"没有发现问题")};
    QTest::newRow("duplicates are only noted")
        << QStringLiteral(u"INSERT INTO hm (积分卡号, 当前积分) VALUES ('a,1', '1'), ('2', '2')") << 0
        << QStringList{QStringLiteral(u"2 个积分卡号重复出现"), QStringLiteral(u"“2”（第 2 张、第 7 张）"),
               QStringLiteral(u"（第 3 张、第 6 张）")};
    QTest::newRow("two login rows") << "INSERT INTO dl (ma) VALUES ('X')" << 1
                                    << QStringList{QStringLiteral(u"表 dl 应当正好有 1 行")};
    QTest::newRow("no login row") << "DELETE FROM dl" << 1 << QStringList{QStringLiteral(u"实际有 0 行")};
    QTest::newRow("cards breaking the rules") << QStringLiteral(
        u"PRAGMA ignore_check_constraints = ON; UPDATE hm SET 备注 = printf('%051d', 0) WHERE rowid = 2; "
        u"UPDATE hm SET 当前积分 = '' WHERE rowid = 4; UPDATE hm SET 用户名 = X'35' WHERE rowid = 5")
                                              << 1
                                              << QStringList{QStringLiteral(u"3 张积分卡不符合字段的规则"),
                                                     QStringLiteral(u"第 2 张、第 4 张、第 5 张")};
    QTest::newRow("no index") << "DROP INDEX hm_card_number_nocase" << 1
                              << QStringList{QStringLiteral(u"缺少积分卡号的索引")};
    QTest::newRow("index of an earlier build")
        << QStringLiteral(u"DROP INDEX hm_card_number_nocase; CREATE INDEX hm_card_number ON hm (积分卡号)")
        << 0 << QStringList{QStringLiteral(u"索引是旧版本的")};
    QTest::newRow("a table made without the rules")
        << QStringLiteral(
               u"ALTER TABLE hm RENAME TO old; CREATE TABLE hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分); "
               u"INSERT INTO hm SELECT * FROM old; DROP TABLE old")
        << 1 << QStringList{QStringLiteral(u"缺少字段的规则"), QStringLiteral(u"当前积分.empty")};
    QTest::newRow("a column too many") << "ALTER TABLE hm ADD COLUMN extra TEXT" << 1
                                       << QStringList{QStringLiteral(u"表 hm 的字段与本程序的不同")};
    QTest::newRow("not our database")
        << "@garbage" << 1 << QStringList{QStringLiteral(u"不是本程序的数据库")};
    QTest::newRow("missing") << "@missing" << 1 << QStringList{QStringLiteral(u"找不到数据库文件")};
    QTest::newRow("missing column") << QStringLiteral(u"ALTER TABLE hm DROP COLUMN 备注") << 1
                                    << QStringList{QStringLiteral(u"表 hm 中缺少字段 备注")};
}

void TestAdmin::check()
{
    QFETCH(QString, change);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);

    if (change.startsWith(QLatin1Char('@'))) {
        place(db(), change.mid(1));
    } else {
        makeDatabase(db(), trickyCards());
        if (!change.isEmpty()) {
            sqlite3 *h = nullptr;
            QCOMPARE(sqlite3_open(db().toUtf8().constData(), &h), SQLITE_OK);
            const int rc = sqlite3_exec(h, change.toUtf8().constData(), nullptr, nullptr, nullptr);
            const QString error = QString::fromUtf8(sqlite3_errmsg(h));
            sqlite3_close(h);
            QVERIFY2(rc == SQLITE_OK, qPrintable(error));
        }
    }
    const QByteArray before = sha(db());

    const Run run = admin({QStringLiteral("check"), QStringLiteral("--db"), db()});
    QCOMPARE(run.exitCode, exitCode);
    for (const QString &text : says)
        QVERIFY2(run.text().contains(text), qPrintable(run.text()));
    QCOMPARE(sha(db()), before);
}

void TestAdmin::exportCards_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("target"); // "" for standard output
    QTest::addColumn<QString>("inTheWay"); // "file" at the target, "full" disk, "emoji" in a card
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expected"); // the file's bytes, or a part of the message

    // Each record ends in CR LF; Null is an empty field, the empty text "".
    const QByteArray body = QStringLiteral(u"积分卡号,用户名,开卡日期,备注,当前积分\r\n"
                                           u"1,张三,2010年09月25日 12时58分26秒,老顾客,100\r\n"
                                           u"2,,\"\",,-5\r\n"
                                           u"\"A,1\",\"say \"\"hi\"\"\",\"两行\r\n第二行\", blank ,\r\n"
                                           u",\"\",\"\"\"\",\"line\nbreak\",0\r\n")
                                .toUtf8();
    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("UTF-8 with a byte-order mark") << QStringList{} << "cards.csv"
                                                  << "" << 0 << bom + body;
    QTest::newRow("standard output") << QStringList{} << ""
                                     << "" << 0 << bom + body;
    QTest::newRow("GBK") << QStringList{"--encoding", "gbk"} << "cards.csv"
                         << "" << 0 << toGbk(QString::fromUtf8(body));
    QTest::newRow("file exists") << QStringList{} << "cards.csv"
                                 << "file" << 1 << QStringLiteral(u"不会覆盖").toUtf8();
    QTest::newRow("folder missing") << QStringList{} << "nowhere/cards.csv"
                                    << "" << 1 << QStringLiteral(u"文件夹不存在").toUtf8();
    QTest::newRow("disk refuses a write midway") << QStringList{} << "cards.csv"
                                                 << "full" << 1 << QStringLiteral(u"文件太大").toUtf8();
    QTest::newRow("a character GBK lacks")
        << QStringList{"--encoding", "gbk"} << "cards.csv"
        << "emoji" << 1 << QStringLiteral(u"第4行 第4列：“备注”中的字符“😀”无法用 GBK 表示").toUtf8();
}

void TestAdmin::exportCards()
{
    QFETCH(QStringList, options);
    QFETCH(QString, target);
    QFETCH(QString, inTheWay);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);

    Rows cards = trickyCards().mid(0, 4);
    if (inTheWay == QLatin1String("emoji"))
        cards[2][3] = QStringLiteral(u"笑😀");
    makeDatabase(db(), cards);
    if (inTheWay == QLatin1String("file"))
        QVERIFY(writeBytes(path(target), "mine"));
    const QByteArray before = sha(db());
    const QStringList listed = entries(m_dir->path());

    QStringList arguments = QStringList{QStringLiteral("--db"), db(), QStringLiteral("export")} + options;
    if (!target.isEmpty())
        arguments.append(path(target));
    const Run run = admin(arguments, inTheWay == QLatin1String("full") ? 128 : 0);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(sha(db()), before);
    if (exitCode != 0) {
        QVERIFY2(run.err.contains(QString::fromUtf8(expected)), qPrintable(run.err));
        QCOMPARE(entries(m_dir->path()), listed); // no file, no temporary file
        if (inTheWay == QLatin1String("file"))
            QCOMPARE(fileBytes(path(target)), QByteArray("mine"));
        return;
    }
    QCOMPARE(target.isEmpty() ? run.out : fileBytes(path(target)), expected);
    QCOMPARE(run.err, QString()); // no progress line where standard error is no terminal
}

void TestAdmin::importCards_data()
{
    QTest::addColumn<QByteArray>("csv"); // after the header row, UTF-8 unless options say otherwise
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    const QByteArray bad("\xff\xfe\xfd");
    QTest::newRow("good") << QByteArray("7,Li,,,70\r\n8,\"Wang, Jr.\",,\"\",\r\n") << QStringList{} << 0
                          << QStringLiteral(u"导入 2 张积分卡");
    QTest::newRow("good, dry run") << QByteArray("7,Li,,,70\n") << QStringList{"--dry-run"} << 0
                                   << QStringLiteral(u"没有写入数据库");
    QTest::newRow("duplicates are warned about")
        << QByteArray("7,Li,,,70\r\nB8,Wang,,,80\r\nb7,,,,1\r\n1,Zhao,,,1\r\nb8,Sun,,,1\r\n") << QStringList{}
        << 0 << QStringLiteral(u"“B8”：第3行、第6行；“1”：第5行，数据库中已有");
    QTest::newRow("a column missing") << QByteArray("7,Li,,,70\r\n8,Wang,,\r\n") << QStringList{} << 1
                                      << QStringLiteral(u"第3行：应当有 5 列，实际有 4 列");
    QTest::newRow("a column too many") << QByteArray("7,Li,,,70,x\r\n") << QStringList{} << 1
                                       << QStringLiteral(u"第2行：应当有 5 列，实际有 6 列");
    QTest::newRow("stray quote") << QByteArray("7,Li \"Jr\",,,70\r\n") << QStringList{} << 1
                                 << QStringLiteral(u"第2行 第2列：引号的位置不对");
    QTest::newRow("text after the closing quote") << QByteArray("7,\"Li\"x,,,70\r\n") << QStringList{} << 1
                                                  << QStringLiteral(u"第2行 第2列：引号的位置不对");
    QTest::newRow("truncated in a quoted field") << QByteArray("7,Li,,,70\r\n8,\"Wa") << QStringList{} << 1
                                                 << QStringLiteral(u"第3行 第2列：引号没有结束");
    QTest::newRow("truncated in a record") << QByteArray("7,Li,,,70\r\n8,Wa") << QStringList{} << 1
                                           << QStringLiteral(u"第3行：应当有 5 列，实际有 2 列");
    QTest::newRow("51 characters") << (QByteArray("7,") + QString(51, u'长').toUtf8() + ",,,70\r\n")
                                   << QStringList{} << 1
                                   << QStringLiteral(u"第2行 第2列：“用户名”最多只能有 50 个字符");
    QTest::newRow("empty balance") << QByteArray("7,Li,,,\"\"\r\n") << QStringList{} << 1
                                   << QStringLiteral(u"第2行 第5列：“当前积分”不能是空文字");
    QTest::newRow("NUL in a field") << QByteArray("7,L\0i,,,1\r\n", 11) << QStringList{} << 1
                                    << QStringLiteral(u"第2行 第2列：“用户名”含有空字符");
    QTest::newRow("GBK read as UTF-8")
        << (QByteArray("7,") + toGbk(QStringLiteral(u"张三")) + ",,,1\r\n") << QStringList{} << 1
        << QStringLiteral(u"第2行 第2列：不是有效的 UTF-8 文字");
    QTest::newRow("no GBK text") << (QByteArray("7,") + bad + ",,,1\r\n") << QStringList{"--encoding", "gbk"}
                                 << 1 << QStringLiteral(u"第2行 第2列：不是有效的 GBK 文字");
    QTest::newRow("error after a multi-line field") << QByteArray("7,\"a\r\nb\",,,1\r\n8,,,,\"\"\r\n")
                                                    << QStringList{} << 1 << QStringLiteral(u"第4行 第5列");
    QTest::newRow("wrong header") << QByteArray("@card,name,date,remark,points\r\n") << QStringList{} << 1
                                  << QStringLiteral(u"第1行：第一行应当是标题行");
    QTest::newRow("empty file") << QByteArray("@") << QStringList{} << 1 << QStringLiteral(u"是空的");
    QTest::newRow("byte-order mark, but GBK given")
        << QByteArray("@\xEF\xBB\xBF") << QStringList{"--encoding", "gbk"} << 1
        << QStringLiteral(u"字节顺序标记");
    QTest::newRow("missing file") << QByteArray("@missing") << QStringList{} << 1
                                  << QStringLiteral(u"找不到文件");
    QTest::newRow("a folder") << QByteArray("@folder") << QStringList{} << 1
                              << QStringLiteral(u"是一个文件夹");
    QTest::newRow("not our database")
        << QByteArray("@garbage-db") << QStringList{} << 1 << QStringLiteral(u"不是本程序的数据库");
}

void TestAdmin::importCards()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    const Rows cards = trickyCards().mid(0, 2);
    makeDatabase(db(), cards);
    const QString file = path(QStringLiteral("cards.csv"));
    const QByteArray header = QStringLiteral(u"积分卡号,用户名,开卡日期,备注,当前积分\r\n").toUtf8();
    if (csv == "@missing") {
    } else if (csv == "@folder") {
        QVERIFY(QDir().mkpath(file));
    } else if (csv == "@garbage-db") {
        QVERIFY(writeBytes(file, header + "7,Li,,,70\r\n"));
        place(db(), QStringLiteral("garbage"));
    } else if (csv.startsWith('@')) {
        QVERIFY(writeBytes(file, csv.mid(1)));
    } else {
        QVERIFY(writeBytes(file,
            (options.contains(QStringLiteral("gbk")) ? toGbk(QString::fromUtf8(header)) : header) + csv));
    }
    const QByteArray before = sha(db());

    const Run run
        = admin(QStringList{QStringLiteral("import"), file, QStringLiteral("--db"), db()} + options);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    if (exitCode != 0 || options.contains(QStringLiteral("--dry-run"))) {
        QCOMPARE(sha(db()), before);
        return;
    }
    const Rows stored = cardsOf(db());
    QCOMPARE(stored.mid(0, cards.size()), cards);
    if (QTest::currentDataTag() == QByteArrayView("good"))
        QCOMPARE(stored.mid(cards.size()),
            (Rows{{t(u"7"), t(u"Li"), null(), null(), t(u"70")},
                {t(u"8"), t(u"Wang, Jr."), null(), t(u""), null()}}));
}

void TestAdmin::roundTrip_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("UTF-8") << "utf-8";
    QTest::newRow("GBK") << "gbk";
}

void TestAdmin::roundTrip()
{
    QFETCH(QString, encoding);
    // GBK holds every character of these cards but the byte-order mark, the
    // euro and the half-width yen.
    Rows cards = trickyCards();
    if (encoding == QLatin1String("gbk")) {
        cards[4][2] = QStringLiteral(u"no mark");
        cards[4][3] = QStringLiteral(u"元 and 角");
    }
    makeDatabase(db(), cards);
    const QString empty = path(QStringLiteral("empty.mdb"));
    makeDatabase(empty, {});
    const QString file = path(QStringLiteral("cards.csv"));

    Run run = admin({QStringLiteral("--db"), db(), QStringLiteral("export"), QStringLiteral("--encoding"),
        encoding, file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    run = admin({QStringLiteral("--db"), empty, QStringLiteral("import"), QStringLiteral("--encoding"),
        encoding, file});
    QVERIFY2(run.exitCode == 0, qPrintable(run.text()));
    QCOMPARE(cardsOf(empty), cards);
}

void TestAdmin::resetPassword_data()
{
    QTest::addColumn<QString>("change"); // SQL run first, or a file to place
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("forgotten password")
        << "UPDATE dl SET ma = 'FORGOTTEN'" << 0 << QStringLiteral(u"640273815");
    QTest::newRow("no login row") << "DELETE FROM dl" << 0 << QStringLiteral(u"640273815");
    QTest::newRow("backup folder is a file") << "@backups" << 1 << QStringLiteral(u"无法先备份数据库");
    QTest::newRow("not our database") << "@garbage" << 1 << QStringLiteral(u"不是本程序的数据库");
}

void TestAdmin::resetPassword()
{
    QFETCH(QString, change);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    makeDatabase(db(), trickyCards());
    QVERIFY(Peer(db()).exec(QStringLiteral("UPDATE dl SET ma = 'FORGOTTEN'")));
    if (change == QLatin1String("@backups"))
        QVERIFY(writeBytes(path(QStringLiteral("backups")), "mine"));
    else if (change.startsWith(QLatin1Char('@')))
        place(db(), change.mid(1));
    else
        QVERIFY(Peer(db()).exec(change));
    const QByteArray before = sha(db());
    const QVariant login = Peer(db()).value(QStringLiteral("SELECT group_concat(ma) FROM dl"));

    const Run run = admin({QStringLiteral("--db"), db(), QStringLiteral("reset-password")});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    if (exitCode != 0) {
        QCOMPARE(sha(db()), before);
        return;
    }
    Peer peer(db());
    // The login reads the first row: it holds the default password's digest.
    QCOMPARE(peer.value(QStringLiteral("SELECT ma FROM dl ORDER BY rowid LIMIT 1")),
        QVariant(saltedPasswordDigest(QStringLiteral("640273815"))));
    QCOMPARE(peer.value(QStringLiteral("SELECT count(*) FROM dl")), QVariant(QStringLiteral("1")));
    QCOMPARE(peer.cards(), trickyCards());
    // The copy made first keeps the file as it was.
    const QStringList made = entries(path(QStringLiteral("backups")));
    QCOMPARE(made.size(), 1);
    Peer copy(path(QStringLiteral("backups/") + made.first()));
    QCOMPARE(copy.value(QStringLiteral("SELECT group_concat(ma) FROM dl")), login);
    QCOMPARE(copy.cards(), trickyCards());
}

void TestAdmin::convertLegacy_data()
{
    QTest::addColumn<QString>("old"); // "jet3", "ours", "missing"
    QTest::addColumn<bool>("newExists");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("old card file") << "jet3" << false << 0 << QStringLiteral(u"转换完成：共 4 张卡");
    QTest::newRow("new file exists") << "jet3" << true << 1 << QStringLiteral(u"已经存在，不会覆盖");
    QTest::newRow("not an old file") << "ours" << false << 1 << QStringLiteral(u"不是旧格式的数据库");
}

void TestAdmin::convertLegacy()
{
    QFETCH(QString, old);
    QFETCH(bool, newExists);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    const QString oldFile = path(QStringLiteral("old.mdb"));
    const QString newFile = path(QStringLiteral("new.mdb"));
    if (old == QLatin1String("jet3"))
        QVERIFY(jet3::write(oldFile, jet3::templateTables()));
    else
        makeDatabase(oldFile, trickyCards());
    if (newExists)
        QVERIFY(writeBytes(newFile, "mine"));
    const QByteArray before = sha(oldFile);

    const Run run = admin({QStringLiteral("convert-legacy"), oldFile, newFile});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    QCOMPARE(sha(oldFile), before); // only ever read
    if (exitCode != 0) {
        if (newExists)
            QCOMPARE(fileBytes(newFile), QByteArray("mine"));
        else
            QVERIFY(!QFileInfo::exists(newFile));
        return;
    }
    QCOMPARE(cardsOf(newFile).size(), 4);
    QCOMPARE(Peer(newFile).value(QStringLiteral("SELECT ma FROM dl")),
        QVariant(saltedPasswordDigest(QStringLiteral("640273815"))));
}

void TestAdmin::copyToServer_data()
{
    QTest::addColumn<QString>("server"); // "empty", "has cards", "none"
    QTest::addColumn<QString>("file"); // "cards", "garbage"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("empty server") << "empty"
                                  << "cards" << 0 << QStringLiteral(u"已复制 5 张卡片");
    QTest::newRow("server holds cards") << "has cards"
                                        << "cards" << 1 << QStringLiteral(u"已经有 1 张卡片");
    QTest::newRow("no server") << "none"
                               << "cards" << 1 << QStringLiteral(u"服务器");
    QTest::newRow("not our database") << "empty"
                                      << "garbage" << 1 << QStringLiteral(u"不是本程序的数据库");
}

void TestAdmin::copyToServer()
{
    QFETCH(QString, server);
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    ScratchDatabase scratch;
    QVERIFY2(scratch.isValid(), "the private server did not start");
    const QString conninfo = server == QLatin1String("none")
        ? QStringLiteral("host=/nonexistent-folder dbname=x connect_timeout=2")
        : scratch.conninfo();
    if (server == QLatin1String("has cards")) {
        const QString other = path(QStringLiteral("other.mdb"));
        makeDatabase(other, {{t(u"9"), null(), null(), null(), t(u"1")}});
        QCOMPARE(
            admin({QStringLiteral("--db"), other, QStringLiteral("copy-to-server"), conninfo}).exitCode, 0);
    }
    place(db(), file);
    const QByteArray before = sha(db());
    const bool hadCards = server == QLatin1String("has cards");
    const QList<QVariantList> serverBefore
        = hadCards ? ServerPeer(scratch.conninfo()).cards() : QList<QVariantList>();

    const Run run = admin({QStringLiteral("--db"), db(), QStringLiteral("copy-to-server"), conninfo});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.text().contains(says), qPrintable(run.text()));
    QCOMPARE(sha(db()), before); // only ever read
    ServerPeer peer(scratch.conninfo());
    if (exitCode == 0 || hadCards)
        QCOMPARE(peer.cards(), exitCode == 0 ? cardsOf(db()) : serverBefore);
    else // nothing left behind on the server
        QCOMPARE(peer.value(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")),
            QVariant(QStringLiteral("0")));
}

QTEST_GUILESS_MAIN(TestAdmin)
#include "tst_admin.moc"
