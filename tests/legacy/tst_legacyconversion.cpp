// Converting old card files: the real reader on files of the fixture writer
// (the template's rows, thousands of cards, Null and the empty text, rows
// the column rules refuse, damaged files, missing tables and columns), fake
// readers for the faults that cannot be caused on demand (a hang, a crash,
// garbage), cancelling, a write the disk refuses, putting the converted
// file in place beside the kept old one, and the one-call conversion of the
// command line.
//
// Whatever happens, the old file stays byte for byte as it was, and a
// conversion that does not succeed leaves no new file behind.

#include "data/RecordSource.h"
#include "digest/Module1.h"
#include "legacy/ConvertLegacy.h"
#include "legacy/JetWriter.h"
#include "legacy/LegacyConversion.h"
#include "legacy/LegacyFile.h"
#include "platform/DataFiles.h"

#include "data/TemplateDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using jet3::Row;
using jet3::Table;

// Converts old card files made by the Jet 3 fixture writer through LegacyConversion, the one-call
// convertLegacyFile and the file switch replaceWithConverted, checking each result's kind and its
// exact message. init() gives every test a fresh temporary folder with the old file at a fixed
// name, and the tests end by checking that the old file's bytes are unchanged and that the folder
// holds only the expected names. convert() runs a conversion to its finished signal in a local
// event loop; fake reader scripts print the reader's line output or misbehave on purpose.
// Converted SQLite files are read back through the sqlite3 C API.
Q_DECLARE_METATYPE(QList<jet3::Table>)
Q_DECLARE_METATYPE(LegacyResult::Kind)

namespace {

// The real reader program's path, from the TOLU_LEGACY_READER macro.
const QString reader = QStringLiteral(TOLU_LEGACY_READER);

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // False when the file cannot be opened or fewer bytes were written than given.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entries(const QString &dir)
{
    // Hidden and system entries count too, so any leftover file, temporary ones included, fails a
    // comparison; sorted by name to give a stable list.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A fake reader: a shell script in dir that behaves as body says.
QString fakeReader(const QString &dir, const QByteArray &body)
{
    const QString path = QDir(dir).filePath(QStringLiteral("fake-reader"));
    writeBytes(path, "#!/bin/sh\n" + body);
    // Owner execute permission lets the conversion start the script directly through its #! line.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// All rows of a table of an SQLite file, in rowid order; Null as "<null>".
QList<QStringList> sqliteRows(const QString &path, const QString &select)
{
    QList<QStringList> rows;
    sqlite3 *db = nullptr;
    // Opened read-only so the checks cannot change the file they inspect.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, select.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    // Null is told apart from the empty text as <null>, the same mark asStrings()
                    // gives.
                    row.append(sqlite3_column_type(stmt, i) == SQLITE_NULL
                            ? QStringLiteral("<null>")
                            : QString::fromUtf8(
                                reinterpret_cast<const char *>(sqlite3_column_text(stmt, i))));
                }
                rows.append(row);
            }
        }
        // sqlite3_finalize and sqlite3_close accept null handles, so these run even when prepare
        // or open failed, and close also frees a handle that open_v2 gave back with an error.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// An invalid QVariant becomes <null>, as Null does in sqliteRows(), so written rows and converted
// rows compare directly.
QList<QStringList> asStrings(const QList<Row> &rows)
{
    QList<QStringList> out;
    for (const Row &row : rows) {
        QStringList values;
        for (const QVariant &value : row)
            values.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
        out.append(values);
    }
    return out;
}

// Card i has number i, name 顾客i and balance i * 10: card 3 has balance 30.
QList<Row> numberedCards(int count)
{
    QList<Row> cards;
    for (int i = 1; i <= count; ++i)
        cards.append({QString::number(i), QStringLiteral(u"顾客%1").arg(i),
            QStringLiteral(u"2010年09月25日 12时58分26秒"), QStringLiteral(u"备注"),
            QString::number(i * 10)});
    return cards;
}

// Ordered by rowid so that the cards' order in the converted table is compared, not only which
// cards are there.
const QString allCards
    = QStringLiteral("SELECT 积分卡号, 用户名, 开卡日期, 备注, 当前积分 FROM hm ORDER BY rowid");

} // namespace

class TestLegacyConversion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void convertsEveryRowInOrder_data();
    void convertsEveryRowInOrder();
    void failsWholeAndLeavesTheOldFile_data();
    void failsWholeAndLeavesTheOldFile();
    void readerFaults_data();
    void readerFaults();
    void cancelLeavesNothing();
    void aWriteTheDiskRefuses();

    void keptNameNeverOverwrites_data();
    void keptNameNeverOverwrites();
    void replaceKeepsTheOldFile();
    void replaceThatFailsChangesNothing();

    void commandLineConvertsIntoANamedFile();
    void commandLineNeverOverwrites();

private:
    // silenceMs goes to setSilenceLimit(); readerFaults passes 500 to keep the hang short.
    LegacyResult convert(const QString &oldPath, const QString &readerPath = reader, int silenceMs = 20000);

    // Held by pointer so that init() can replace it with a new folder for every run.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_old;
};

// Runs before every test function and each of its data rows; replacing the pointer deletes the
// previous folder with its files.
void TestLegacyConversion::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_old = m_dir->filePath(QStringLiteral("toludatayinba.mdb"));
}

// Converts into a temporary file beside the old one and waits; a converted
// file is left in place for the test to look at.
LegacyResult TestLegacyConversion::convert(const QString &oldPath, const QString &readerPath, int silenceMs)
{
    LegacyConversion conversion(oldPath, readerPath);
    conversion.setSilenceLimit(silenceMs);
    QEventLoop loop;
    connect(&conversion, &LegacyConversion::finished, &loop, &QEventLoop::quit);
    conversion.start(oldPath);
    loop.exec();
    // Only a successful conversion leaves a file; it gets the fixed name converted.sqlite so the
    // folder check can name it.
    if (conversion.result().ok())
        QFile::rename(conversion.convertedFile(), m_dir->filePath(QStringLiteral("converted.sqlite")));
    return conversion.result();
}

void TestLegacyConversion::convertsEveryRowInOrder_data()
{
    QTest::addColumn<QList<Table>>("tables");

    QTest::newRow("the template's login row and four cards") << jet3::templateTables();
    QTest::newRow("5,000 cards") << QList<Table>{
        jet3::loginTable({{saltedPasswordDigest(QStringLiteral("640273815"))}}),
        jet3::cardTable(numberedCards(5000))};
    // Logins with a value and with Null; cards with Null, empty text, a 50-character date text
    // padded with 字 and the card number 9 twice, which must all convert rather than be refused.
    QTest::newRow("Null and the empty text, two logins, a card number twice") << QList<Table>{
        jet3::loginTable({{QStringLiteral("AB")}, {QVariant()}}),
        jet3::cardTable({{QStringLiteral("9"), QVariant(), QString(""), QString(""), QStringLiteral("0")},
            {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
            {QStringLiteral("9"), QString(""), QStringLiteral(u"50个字符的备注").leftJustified(50, u'字'),
                QStringLiteral("x"), QStringLiteral("-1")}})};
    // An empty card table still converts, with zero cards.
    QTest::newRow("no cards at all") << QList<Table>{
        jet3::loginTable({{QStringLiteral("X")}}), jet3::cardTable({})};
}

void TestLegacyConversion::convertsEveryRowInOrder()
{
    QFETCH(QList<Table>, tables);
    QVERIFY(jet3::write(m_old, tables));
    const QByteArray before = fileBytes(m_old);

    const LegacyResult result = convert(m_old);
    QVERIFY2(result.ok(), qPrintable(result.message()));
    // In every data row tables[0] is the login table and tables[1] the card table.
    QCOMPARE(result.logins, tables[0].rows.size());
    QCOMPARE(result.cards, tables[1].rows.size());
    QCOMPARE(fileBytes(m_old), before);
    // The converted file and the old one, nothing else.
    QCOMPARE(entries(m_dir->path()),
        QStringList({QStringLiteral("converted.sqlite"), QStringLiteral("toludatayinba.mdb")}));

    const QString converted = m_dir->filePath(QStringLiteral("converted.sqlite"));
    QCOMPARE(
        sqliteRows(converted, QStringLiteral("SELECT ma FROM dl ORDER BY rowid")), asStrings(tables[0].rows));
    QCOMPARE(sqliteRows(converted, allCards), asStrings(tables[1].rows));
    // Null stays Null and the empty text stays text.
    QCOMPARE(sqliteRows(converted, QStringLiteral("SELECT count(*) FROM hm WHERE 用户名 IS NULL")).value(0),
        QStringList{QString::number(std::count_if(tables[1].rows.cbegin(), tables[1].rows.cend(),
            [](const Row &row) { return !row[1].isValid(); }))});
    // The template's schema: its column rules and its index.
    const QString templateFile = m_dir->filePath(QStringLiteral("template.sqlite"));
    // The template database written out so both schemas can be compared by their SQL text in
    // sqlite_master: tables, index and column rules.
    QVERIFY(writeBytes(templateFile, templateDatabase()));
    const QString schema = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    QCOMPARE(sqliteRows(converted, schema), sqliteRows(templateFile, schema));
    QCOMPARE(sqliteRows(converted, QStringLiteral("PRAGMA integrity_check")).value(0),
        QStringList{QStringLiteral("ok")});
    RecordSource cards;
    // The program's own record reader must also open the converted card table.
    QVERIFY2(cards.open(converted, QStringLiteral("hm")), qPrintable(cards.error().message()));
}

void TestLegacyConversion::failsWholeAndLeavesTheOldFile_data()
{
    QTest::addColumn<QByteArray>("file"); // the old file's bytes
    QTest::addColumn<LegacyResult::Kind>("kind");
    QTest::addColumn<QString>("message");

    // build() without an error pointer; an empty result is caught by the QVERIFY in the test.
    auto bytesOf = [](const QList<Table> &tables) { return jet3::build(tables); };
    const Table logins = jet3::loginTable({{saltedPasswordDigest(QStringLiteral("640273815"))}});
    // Ends every message in which the old file was left alone; the file of another format has no
    // such ending.
    const QString untouched = QStringLiteral(u"旧文件没有改动。");

    // Rows 2 and 5 break the same rule and share one message line, row 3 breaks another; the login
    // table's single empty ma adds the dl line.
    QList<Row> refused = numberedCards(12);
    refused[1][0] = QString(51, QLatin1Char('1')); // row 2: card number of 51 characters
    refused[4][0] = QStringLiteral(u"卡").repeated(51); // row 5
    refused[2][4] = QString(""); // row 3: empty balance
    QTest::newRow("rows the column rules refuse")
        << bytesOf({jet3::loginTable({{QString("")}}), jet3::cardTable(refused)}) << LegacyResult::Refused
        << QStringLiteral(u"旧格式文件 toludatayinba.mdb 中有本程序不能保存的记录，没有转换：\n"
                          u"表 dl 第 1 行：“ma”不能为空。\n"
                          u"表 hm 第 2、5 行：“积分卡号”最多只能有 50 个字符。\n"
                          u"表 hm 第 3 行：“当前积分”不能为空。\n")
            + untouched;

    // Every other card, 15 rows in all, has an empty balance; the message names ten rows and then
    // the total.
    QList<Row> manyRefused = numberedCards(30);
    for (int i = 0; i < 30; i += 2)
        manyRefused[i][4] = QString("");
    QTest::newRow("more refused rows than are named")
        << bytesOf({logins, jet3::cardTable(manyRefused)}) << LegacyResult::Refused
        << QStringLiteral(u"旧格式文件 toludatayinba.mdb 中有本程序不能保存的记录，没有转换：\n"
                          u"表 hm 第 1、3、5、7、9、11、13、15、17、19 行等共 15 行：“当前积分”不能为空。\n")
            + untouched;

    const QByteArray thousands = bytesOf({logins, jet3::cardTable(numberedCards(3000))});
    // Drops the last 20 pages of 2048 bytes; the message reports 2338 of the 3000 cards read.
    QTest::newRow("a file cut off at a page")
        << thousands.left(thousands.size() - 20 * 2048) << LegacyResult::Damaged
        << QStringLiteral(u"旧格式文件 toludatayinba.mdb 已经损坏（表 hm 应有 "
                          u"3000 条记录，只读出 2338 条），没有转换。")
            + untouched;
    // Cutting 100 bytes, inside a page, gives a different message from cutting at a page boundary.
    QTest::newRow("a file cut off inside a page")
        << thousands.left(thousands.size() - 100) << LegacyResult::Damaged
        << QStringLiteral(u"旧格式文件 toludatayinba.mdb 已经损坏（文件不完整），没有转换。") + untouched;
    QTest::newRow("no table hm") << bytesOf({logins}) << LegacyResult::MissingTable
                                 << QStringLiteral(u"旧格式文件 toludatayinba.mdb 中缺少表 hm，没有转换。")
            + untouched;
    QTest::newRow("no table dl") << bytesOf({jet3::cardTable(numberedCards(3))}) << LegacyResult::MissingTable
                                 << QStringLiteral(u"旧格式文件 toludatayinba.mdb 中缺少表 dl，没有转换。")
            + untouched;
    // removeLast drops the balance column, 当前积分.
    Table noBalance = jet3::cardTable({});
    noBalance.columns.removeLast();
    QTest::newRow("no column 当前积分")
        << bytesOf({logins, noBalance}) << LegacyResult::MissingColumn
        << QStringLiteral(u"旧格式文件 toludatayinba.mdb 的表 hm 中缺少字段 当前积分，没有转换。")
            + untouched;
    Table binary = jet3::cardTable({});
    // Column 1 is 用户名, now declared Binary.
    binary.columns[1].type = jet3::ColumnType::Binary;
    QTest::newRow("a column that holds no text")
        << bytesOf({logins, binary}) << LegacyResult::NotText
        << QStringLiteral(u"旧格式文件 toludatayinba.mdb 的表 hm 中字段 用户名 不是文字字段，没有转换。")
            + untouched;
    // An SQLite header followed by zeros, 4096 bytes in all.
    QTest::newRow("a file of another format")
        << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\0') << LegacyResult::NotLegacy
        << QStringLiteral(u"文件 toludatayinba.mdb 不是旧格式的数据库，无法转换。");
}

void TestLegacyConversion::failsWholeAndLeavesTheOldFile()
{
    QFETCH(QByteArray, file);
    QFETCH(LegacyResult::Kind, kind);
    QFETCH(QString, message);
    // Guards against build() having refused the tables, which would leave nothing to write.
    QVERIFY(!file.isEmpty());
    QVERIFY(writeBytes(m_old, file));

    const LegacyResult result = convert(m_old);
    QCOMPARE(result.kind, kind);
    QCOMPARE(result.message(), message);
    QCOMPARE(fileBytes(m_old), file);
    // Only the old file remains: a failed conversion leaves neither a converted nor a temporary
    // file.
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("toludatayinba.mdb")});
}

void TestLegacyConversion::readerFaults_data()
{
    QTest::addColumn<QByteArray>("script"); // the fake reader's body; empty: no reader at all
    QTest::addColumn<LegacyResult::Kind>("kind");
    QTest::addColumn<QString>("message");

    const QString untouched = QStringLiteral(u"旧文件没有改动。");
    // The header promises one column and two rows and gives one row; what follows it decides the
    // fault.
    const QByteArray header = "printf 'tolu-legacy-reader 1\\ncolumns 1\\nrows 2\\nr 1:A\\n'\n";
    // exec replaces the shell with sleep, so the process that is stopped is the one that sleeps;
    // the 500 ms limit ends it long before 30 s.
    QTest::newRow("a reader that hangs")
        << header + "exec sleep 30\n"
        << LegacyResult::ReaderHung
        << QStringLiteral(u"读取旧格式文件的程序长时间没有响应，已被停止。文件 "
                          u"toludatayinba.mdb 可能已经损坏，没有转换。")
            + untouched;
    // The script sends SIGSEGV to its own shell, a crash rather than an exit.
    QTest::newRow("a reader that crashes")
        << header + "kill -SEGV $$\n"
        << LegacyResult::ReaderCrashed
        << QStringLiteral(u"读取旧格式文件的程序意外退出，文件 toludatayinba.mdb "
                          u"可能已经损坏，没有转换。")
            + untouched;
    // A non-zero exit without any output is taken as a crash as well.
    QTest::newRow("a reader that fails without a word")
        << QByteArray("exit 3\n") << LegacyResult::ReaderCrashed
        << QStringLiteral(u"读取旧格式文件的程序意外退出，文件 "
                          u"toludatayinba.mdb 可能已经损坏，没有转换。")
            + untouched;
    // Output that does not start with the reader's header line.
    QTest::newRow("a reader that prints garbage")
        << QByteArray("echo 'Segmentation fault (core dumped)'\n") << LegacyResult::ReaderGarbage
        << QStringLiteral(u"读取旧格式文件的程序给出了无法识别的结果，没有转换。") + untouched;
    // The header and one row with no end line: the output stops early.
    QTest::newRow("a reader that stops before the end")
        << header << LegacyResult::ReaderGarbage
        << QStringLiteral(u"读取旧格式文件的程序给出了无法识别的结果，"
                          u"没有转换。")
            + untouched;
    // Two rows after a header promising one: the file is called damaged, not the reader.
    QTest::newRow("more rows than the table holds")
        << QByteArray("printf 'tolu-legacy-reader 1\\ncolumns 1\\nrows 1\\nr 1:A\\nr 1:B\\nend 2\\n'\n")
        << LegacyResult::Damaged
        << QStringLiteral(
               u"旧格式文件 toludatayinba.mdb 已经损坏（表 dl 的记录比表定义中的 1 条多），没有转换。")
            + untouched;
    // An empty script writes no program, so the path names a file that does not exist.
    QTest::newRow("no reader program")
        << QByteArray() << LegacyResult::ReaderMissing
        << QStringLiteral(u"无法启动读取旧格式文件的程序 tolu-legacy-reader，没有转换。"
                          u"请重新安装本程序。")
            + untouched;
}

void TestLegacyConversion::readerFaults()
{
    QFETCH(QByteArray, script);
    QFETCH(LegacyResult::Kind, kind);
    QFETCH(QString, message);
    QVERIFY(jet3::write(m_old, jet3::templateTables()));
    const QByteArray before = fileBytes(m_old);
    // Kept apart from m_dir so that the fake program is not among the folder's entries.
    QTemporaryDir programs;
    const QString fake = script.isEmpty() ? programs.filePath(QStringLiteral("nothing-here"))
                                          : fakeReader(programs.path(), script);

    QElapsedTimer clock;
    clock.start();
    const LegacyResult result = convert(m_old, fake, 500);
    QCOMPARE(result.kind, kind);
    QCOMPARE(result.message(), message);
    QCOMPARE(fileBytes(m_old), before);
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("toludatayinba.mdb")});
    QVERIFY(clock.elapsed() < 20000); // the hang was cut short, not waited out
}

void TestLegacyConversion::cancelLeavesNothing()
{
    QVERIFY(jet3::write(m_old, jet3::templateTables()));
    const QByteArray before = fileBytes(m_old);
    QTemporaryDir programs;
    // Gives the login at once, then cards slowly, without end.
    const QString fake = fakeReader(programs.path(),
        "if [ \"$2\" = dl ]; then printf 'tolu-legacy-reader 1\\ncolumns 1\\nrows 1\\nr 1:A\\nend 1\\n'; "
        "exit 0; fi\n"
        "printf 'tolu-legacy-reader 1\\ncolumns 5\\nrows 1000\\n'\n"
        "while :; do printf 'r 1:1 - - - 1:1\\n'; sleep 0.05; done\n");

    // Built here rather than through convert() so the test can watch progress and cancel midway.
    LegacyConversion conversion(m_old, fake);
    QSignalSpy progress(&conversion, &LegacyConversion::progress);
    QSignalSpy finished(&conversion, &LegacyConversion::finished);
    conversion.start(m_old);
    // Two progress signals show that cards are flowing.
    QTRY_VERIFY(progress.size() >= 2);
    // The total comes from the fake's rows line; the first argument counts the cards read so far.
    QCOMPARE(progress.last().at(1).toLongLong(), 1000);
    QVERIFY(progress.last().at(0).toLongLong() > 0);
    // Another copy of the program starting now takes the file under way
    // for a stale one only if nothing holds it.
    QCOMPARE(removeStaleTemporaryFiles(m_dir->path()), 0);
    // The file under way exists while the conversion runs; cancelling must remove it.
    QVERIFY(QFile::exists(conversion.convertedFile()));
    conversion.cancel();
    // The finished signal may come later than cancel(), so QTRY waits for it.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(conversion.result().kind, LegacyResult::Cancelled);
    QCOMPARE(conversion.result().message(), QStringLiteral(u"已取消转换。旧文件没有改动。"));
    QCOMPARE(fileBytes(m_old), before);
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("toludatayinba.mdb")});
}

// A write the disk refuses midway (here: a file size limit, as a full disk
// would) fails the conversion whole.
void TestLegacyConversion::aWriteTheDiskRefuses()
{
    QVERIFY(jet3::write(
        m_old, {jet3::loginTable({{QStringLiteral("AB")}}), jet3::cardTable(numberedCards(20000))}));
    const QByteArray before = fileBytes(m_old);

    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    struct rlimit limited = saved;
    // 256 KiB, less than 20,000 cards take, so the write fails midway.
    limited.rlim_cur = 256 * 1024;
    // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of a signal that
    // ends the test process.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    // The limit holds only around convert() and is restored right after, before any check can
    // return early and leave it in place.
    const LegacyResult result = convert(m_old);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QCOMPARE(result.kind, LegacyResult::WriteFailed);
    QCOMPARE(result.message(),
        QStringLiteral(u"无法写入新的数据库文件：磁盘读写错误。没有转换。旧文件没有改动。"));
    QCOMPARE(fileBytes(m_old), before);
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("toludatayinba.mdb")});
}

void TestLegacyConversion::keptNameNeverOverwrites_data()
{
    QTest::addColumn<QStringList>("present"); // files already in the folder
    QTest::addColumn<QString>("kept");
    QTest::newRow("the name is free") << QStringList{} << QStringLiteral(u"toludatayinba-旧格式.mdb");
    QTest::newRow("taken") << QStringList{QStringLiteral(u"toludatayinba-旧格式.mdb")}
                           << QStringLiteral(u"toludatayinba-旧格式(2).mdb");
    QTest::newRow("taken twice") << QStringList{QStringLiteral(u"toludatayinba-旧格式.mdb"),
        QStringLiteral(u"toludatayinba-旧格式(2).mdb")}
                                 << QStringLiteral(u"toludatayinba-旧格式(3).mdb");
    // A folder with the name takes it too; the trailing slash marks an entry to create as a
    // folder.
    QTest::newRow("taken by a folder") << QStringList{QStringLiteral(u"toludatayinba-旧格式.mdb/")}
                                       << QStringLiteral(u"toludatayinba-旧格式(2).mdb");
}

void TestLegacyConversion::keptNameNeverOverwrites()
{
    QFETCH(QStringList, present);
    QFETCH(QString, kept);
    // Short distinct contents show afterwards which file ended up under which name.
    QVERIFY(writeBytes(m_old, "old"));
    for (const QString &name : present) {
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(m_dir->path()).mkdir(name.chopped(1)));
        else
            QVERIFY(writeBytes(m_dir->filePath(name), "someone's"));
    }
    // keptNameFor only proposes the name; nothing is moved yet.
    QCOMPARE(QFileInfo(keptNameFor(m_old)).fileName(), kept);

    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("new")), "new"));
    QString keptPath, reason;
    QVERIFY2(replaceWithConverted(m_old, m_dir->filePath(QStringLiteral("new")), &keptPath, &reason),
        qPrintable(reason));
    QCOMPARE(QFileInfo(keptPath).fileName(), kept);
    QCOMPARE(fileBytes(keptPath), QByteArray("old"));
    QCOMPARE(fileBytes(m_old), QByteArray("new"));
    // Files already present keep their contents; folders are skipped.
    for (const QString &name : present) {
        if (!name.endsWith(QLatin1Char('/')))
            QCOMPARE(fileBytes(m_dir->filePath(name)), QByteArray("someone's"));
    }
}

// A switch cut off after the old file got its kept name as a second link:
// the old name still holds the old file, and the next switch uses that link
// again instead of making a third name.
void TestLegacyConversion::replaceKeepsTheOldFile()
{
    QVERIFY(writeBytes(m_old, "old"));
    const QString kept = m_dir->filePath(QStringLiteral(u"toludatayinba-旧格式.mdb"));
    // A hard link gives the old file its kept name as well, as a switch stopped after that step
    // leaves it.
    QVERIFY(::link(QFile::encodeName(m_old).constData(), QFile::encodeName(kept).constData()) == 0);
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("new")), "new"));

    // Although the name is taken, it is taken by a link to the old file itself, so it is offered
    // again rather than the (2) name.
    QCOMPARE(keptNameFor(m_old), kept);
    QString keptPath, reason;
    QVERIFY2(replaceWithConverted(m_old, m_dir->filePath(QStringLiteral("new")), &keptPath, &reason),
        qPrintable(reason));
    QCOMPARE(keptPath, kept);
    QCOMPARE(fileBytes(kept), QByteArray("old"));
    QCOMPARE(fileBytes(m_old), QByteArray("new"));
    // Two names and no third: the link was reused and the new file took the old name.
    QCOMPARE(entries(m_dir->path()),
        QStringList({QStringLiteral(u"toludatayinba-旧格式.mdb"), QStringLiteral("toludatayinba.mdb")}));
}

void TestLegacyConversion::replaceThatFailsChangesNothing()
{
    QVERIFY(writeBytes(m_old, "old"));
    QString keptPath, reason;
    // The converted file does not exist, so the switch must fail without renaming anything.
    QVERIFY(
        !replaceWithConverted(m_old, m_dir->filePath(QStringLiteral("no-such-file")), &keptPath, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(fileBytes(m_old), QByteArray("old"));
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("toludatayinba.mdb")});
}

void TestLegacyConversion::commandLineConvertsIntoANamedFile()
{
    const QString old = m_dir->filePath(QStringLiteral("shop1.mdb"));
    QVERIFY(
        jet3::write(old, {jet3::loginTable({{QStringLiteral("AB")}}), jet3::cardTable(numberedCards(3000))}));
    const QByteArray before = fileBytes(old);
    // The target lies in another folder, apart from the source.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    const QString target = m_dir->filePath(QStringLiteral("out/toludatayinba.mdb"));

    QList<QPair<qint64, qint64>> steps;
    // The callback receives cards done and the total; the last call must report 3000 of 3000.
    const LegacyResult result = convertLegacyFile(old, target, reader, [&](qint64 cards, qint64 total) {
        steps.append({cards, total});
    });
    QVERIFY2(result.ok(), qPrintable(result.message()));
    QCOMPARE(result.cards, 3000);
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.last(), (QPair<qint64, qint64>(3000, 3000)));
    QCOMPARE(fileBytes(old), before);
    // Only the target in out: no temporary file remains beside it.
    QCOMPARE(
        entries(m_dir->filePath(QStringLiteral("out"))), QStringList{QStringLiteral("toludatayinba.mdb")});
    QCOMPARE(sqliteRows(target, allCards), asStrings(numberedCards(3000)));
}

void TestLegacyConversion::commandLineNeverOverwrites()
{
    QVERIFY(jet3::write(m_old, jet3::templateTables()));
    const QString target = m_dir->filePath(QStringLiteral("new.mdb"));
    // A file already at the target: the conversion must refuse it and write nothing.
    QVERIFY(writeBytes(target, "someone's"));
    const LegacyResult result = convertLegacyFile(m_old, target, reader);
    QCOMPARE(result.kind, LegacyResult::TargetExists);
    // The message names the full target path.
    QCOMPARE(result.message(), QStringLiteral(u"文件 %1 已经存在，不会覆盖，没有转换。").arg(target));
    QCOMPARE(fileBytes(target), QByteArray("someone's"));
    QCOMPARE(entries(m_dir->path()),
        QStringList({QStringLiteral("new.mdb"), QStringLiteral("toludatayinba.mdb")}));
}

QTEST_GUILESS_MAIN(TestLegacyConversion)
#include "tst_legacyconversion.moc"
