// tolu-legacy-reader, the program that reads old-format files through
// libmdb: its exact output on real Jet 3 files (with the table and columns
// as parameters) and on files of the fixture writer, and its verdict on
// files it cannot read.

#include "legacy/JetWriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Folder of real Jet 3 files, given at build time through the TOLU_LEGACY_FIXTURES macro; every
// fixture path below is built from it.
const QString fixtures = QStringLiteral(TOLU_LEGACY_FIXTURES);

// Outcome of one run of the reader: exitCode stays -1 when the run timed out or did not exit
// normally, and out is then empty.
struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Runs the program at TOLU_LEGACY_READER with the given arguments and waits up to 30 seconds. On
// timeout it kills the process and waits for it to end before returning the default Run, so no
// reader outlives the test. Only standard output is kept; standard error is never read.
Run read(const QStringList &arguments)
{
    QProcess reader;
    reader.start(QStringLiteral(TOLU_LEGACY_READER), arguments);
    Run run;
    if (!reader.waitForFinished(30000)) {
        reader.kill();
        reader.waitForFinished();
        return run;
    }
    // A crash gives -1 rather than Qt's exit code, so a crash can never pass for the 0 or 1 the
    // tests expect.
    run.exitCode = reader.exitStatus() == QProcess::NormalExit ? reader.exitCode() : -1;
    run.out = reader.readAllStandardOutput();
    return run;
}

// Builds the exact output of a good read: the format header, the number of columns named, the row
// count the file declares, each row line, and an end line counting the row lines given. Example:
// rows(1, {"r 1:7"}, 1) gives "tolu-legacy-reader 1\ncolumns 1\nrows 1\nr 1:7\nend 1\n".
QByteArray rows(int declared, const QList<QByteArray> &lines, int columns)
{
    QByteArray out = "tolu-legacy-reader 1\ncolumns " + QByteArray::number(columns) + "\nrows "
        + QByteArray::number(declared) + "\n";
    for (const QByteArray &line : lines)
        out += line + "\n";
    return out + "end " + QByteArray::number(lines.size()) + "\n";
}

// Reads a whole file, or gives an empty array when it cannot be opened.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLegacyReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void printsTheRows_data();
    void printsTheRows();
    void readsAMemoKeptOnItsOwnPage();
    void reportsWhatItCannotRead_data();
    void reportsWhatItCannotRead();

private:
    // Holds the files written by initTestCase and by the error rows, for the life of the test
    // object.
    QTemporaryDir m_dir;
    QString m_cards; // the template's tables, as the old program wrote them
    QString m_nulls; // Null and the empty text
};

void TestLegacyReader::initTestCase()
{
    // Runs before the data functions, which read m_cards, so both files must exist by then.
    QVERIFY(m_dir.isValid());
    m_cards = m_dir.filePath(QStringLiteral("cards.mdb"));
    m_nulls = m_dir.filePath(QStringLiteral("nulls.mdb"));
    QVERIFY(jet3::write(m_cards, jet3::templateTables()));
    // One card row holding a Null, two empty texts and a text with a line break and a blank, so
    // the printing of each can be checked.
    QVERIFY(jet3::write(m_nulls,
        {jet3::cardTable(
            {{QStringLiteral("7"), QVariant(), QString(""), QStringLiteral("a\nb c"), QString("")}})}));
}

void TestLegacyReader::printsTheRows_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");

    // Each value prints as its UTF-8 byte length, a colon and the bytes: the value here takes 3 +
    // 2×3 = 9 bytes, hence "9:", and the ID prints "1:2".
    QTest::newRow("GBK text in a file whose header says code page 1252") << QStringList{
        fixtures + QStringLiteral("/charsetGBK.mdb"), QStringLiteral("table1"), QStringLiteral("ID"),
        QStringLiteral("field1")} << rows(1, {QStringLiteral(u"r 1:2 9:GBK编码").toUtf8()}, 2);
    // --charset overrides the header's code page; the same bytes then come out as "GBK" and four
    // characters of two UTF-8 bytes each, 3 + 4×2 = 11 bytes.
    QTest::newRow("the same file read as code page 1252") << QStringList{QStringLiteral("--charset"),
        QStringLiteral("CP1252"), fixtures + QStringLiteral("/charsetGBK.mdb"), QStringLiteral("table1"),
        QStringLiteral("field1")} << rows(1, {QStringLiteral(u"r 11:GBK±àÂë").toUtf8()}, 1);
    // A Null prints as a lone "-"; the file declares 7 rows and all 7 are printed, overflow rows
    // included.
    QTest::newRow("Text(50) columns with Nulls and overflow rows")
        << QStringList{fixtures + QStringLiteral("/overflowTestV1997.mdb"), QStringLiteral("Table1"),
               QStringLiteral("data1"), QStringLiteral("data3"), QStringLiteral("data4"),
               QStringLiteral("data7"), QStringLiteral("data9")}
        << rows(7,
               {"r 8:row1col1 - - - -", "r 8:row2col1 8:row2col3 - - -", "r - 8:row3col3 - - 8:row3col9",
                   "r 8:row4col1 8:row4col2 - - -", "r - 8:row5col2 - - -", "r - 8:row6col2 8:row6col3 - -",
                   "r 8:row7col1 - - 8:row7col7 -"},
               5);
    // The yes/no prints "1:1", the date takes 17 bytes, the Null memo prints "-", and the
    // one-character symbol takes two UTF-8 bytes.
    QTest::newRow("a wide table: a yes/no, a date and a Null memo")
        << QStringList{QStringLiteral("--charset"), QStringLiteral("CP1252"),
               fixtures + QStringLiteral("/test2V1997.mdb"), QStringLiteral("MSP_PROJECTS"),
               QStringLiteral("PROJ_NAME"), QStringLiteral("PROJ_OPT_CALC_ACT_COSTS"),
               QStringLiteral("PROJ_INFO_CURRENT_DATE"), QStringLiteral("PROJ_PROP_CATEGORY"),
               QStringLiteral("PROJ_OPT_CURRENCY_SYMBOL")}
        << rows(1, {QStringLiteral(u"r 8:Project1 1:1 17:02/03/06 08:00:00 - 2:£").toUtf8()}, 5);
    // Rows come out in record order, and column names may be any Unicode text.
    QTest::newRow("the cards of a file of the fixture writer, in record order")
        << QStringList{m_cards, QStringLiteral("hm"), QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"),
               QStringLiteral(u"当前积分")}
        << rows(4,
               {QStringLiteral(u"r 1:1 4:Tolu 3:100").toUtf8(),
                   QStringLiteral(u"r 1:2 6:小明 4:-100").toUtf8(),
                   QStringLiteral(u"r 1:3 3:无 3:122").toUtf8(), QStringLiteral(u"r 1:4 1:4 1:4").toUtf8()},
               3);
    // Null prints "-", the empty text "0:", and the line break is printed raw inside the five
    // counted bytes, so a reader of this output must go by the length, not by line ends.
    QTest::newRow("Null and the empty text; a value holding a line break")
        << QStringList{m_nulls, QStringLiteral("hm"), QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"),
               QStringLiteral(u"开卡日期"), QStringLiteral(u"备注"), QStringLiteral(u"当前积分")}
        << rows(1, {"r 1:7 - 0: 5:a\nb c 0:"}, 5);
    // The table and column are found whatever the case of their names.
    QTest::newRow("table and column names in another case") << QStringList{m_cards, QStringLiteral("DL"),
        QStringLiteral("MA")} << rows(1, {"r 32:8DB7628866EC18EF48AE6B9326DBF66F"}, 1);
}

void TestLegacyReader::printsTheRows()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    // Output is compared byte for byte, then the exit code must be 0.
    const Run run = read(arguments);
    QCOMPARE(run.out, output);
    QCOMPARE(run.exitCode, 0);
}

// A 348-byte memo lies on a long-value page of its own, not in the row.
void TestLegacyReader::readsAMemoKeptOnItsOwnPage()
{
    const Run run = read({fixtures + QStringLiteral("/test2V1997.mdb"), QStringLiteral("MSP_PROJECTS"),
        QStringLiteral("PROJ_PROP_AUTHOR"), QStringLiteral("PROJ_ID")});
    QCOMPARE(run.exitCode, 0);
    // Only the start of the long value is checked literally.
    const QByteArray head = "tolu-legacy-reader 1\ncolumns 2\nrows 1\nr 348:Jon Iles this is a a vawesrasoih";
    QVERIFY2(run.out.startsWith(head), run.out.constData());
    // Skips past "348:"; the value then spans exactly 348 bytes, and what follows must be the next
    // value and the end line, which proves the length prefix matches the bytes printed.
    const qsizetype valueStart = run.out.indexOf("348:") + 4;
    QCOMPARE(run.out.mid(valueStart + 348), QByteArray(" 1:1\nend 1\n"));
}

void TestLegacyReader::reportsWhatItCannotRead_data()
{
    QTest::addColumn<QString>("file"); // a name in the temporary folder, or a path
    QTest::addColumn<QByteArray>("content"); // written to file first, unless empty
    QTest::addColumn<QStringList>("names"); // table and columns
    QTest::addColumn<QByteArray>("verdict"); // the error line (its start, where the system words it)

    // Table and column for the rows whose file itself is at fault.
    const QStringList card{QStringLiteral("hm"), QStringLiteral(u"积分卡号")};
    // Bytes of the good cards file, from which the damaged copies below are made.
    const QByteArray cards = fileBytes(m_cards);
    QTest::newRow("no such table") << m_cards << QByteArray()
                                   << QStringList{QStringLiteral("kh"), QStringLiteral("ma")}
                                   << QByteArray("error table kh\n");
    QTest::newRow("no such column") << m_cards << QByteArray()
                                    << QStringList{QStringLiteral("hm"), QStringLiteral("x")}
                                    << QByteArray("error column x\n");
    // A binary column is refused with a type error rather than printed.
    QTest::newRow("a column of binary data")
        << fixtures + QStringLiteral("/test2V1997.mdb") << QByteArray()
        << QStringList{QStringLiteral("MSP_PROJECTS"), QStringLiteral("RESERVED_BINARY_DATA")}
        << QByteArray("error type RESERVED_BINARY_DATA\n");
    // A 16-byte SQLite header and 2000 bytes of padding.
    QTest::newRow("not a Jet file") << QStringLiteral("sqlite.mdb")
                                    << QByteArray("SQLite format 3\0", 16) + QByteArray(2000, 'x') << card
                                    << QByteArray("error open not a Jet database\n");
    // The good file with its last 1000 bytes removed.
    QTest::newRow("cut off inside a page") << QStringLiteral("cut.mdb") << cards.left(cards.size() - 1000)
                                           << card << QByteArray("error damaged truncated\n");
    // The good file with just the byte at offset 0x14 changed to 7.
    QTest::newRow("a Jet version libmdb does not read")
        << QStringLiteral("ace.mdb") << cards.left(0x14) + char(7) + cards.mid(0x15) << card
        << QByteArray("error open unsupported Jet version\n");
    // Content is empty, so the file is never created; the rest of the line is in the system's
    // words, so only its start is checked.
    QTest::newRow("no file") << QStringLiteral("missing.mdb") << QByteArray() << card
                             << QByteArray("error open ");
    // A table with no column gives the usage line.
    QTest::newRow("no columns named")
        << m_cards << QByteArray() << QStringList{QStringLiteral("hm")}
        << QByteArray("error usage tolu-legacy-reader [--charset NAME] <file> <table> "
                      "<column>...\n");
}

void TestLegacyReader::reportsWhatItCannotRead()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, names);
    QFETCH(QByteArray, verdict);
    // A bare name goes into the temporary folder; fixture paths and m_cards, which hold '/', are
    // used as they are.
    const QString path = file.contains(QLatin1Char('/')) ? file : m_dir.filePath(file);
    // Content is written only when given, so "missing.mdb" stays absent.
    if (!content.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    // The file path always comes first, before the table and columns.
    const Run run = read(QStringList{path} + names);
    // Every failure must print exactly one line, starting with the verdict, and exit with code 1.
    QVERIFY2(run.out.startsWith(verdict), run.out.constData());
    QVERIFY(run.out.endsWith('\n'));
    QCOMPARE(run.out.count('\n'), 1);
    QCOMPARE(run.exitCode, 1);
}

QTEST_GUILESS_MAIN(TestLegacyReader)
#include "tst_legacyreader.moc"
