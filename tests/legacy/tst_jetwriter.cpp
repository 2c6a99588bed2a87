// The Jet 3 fixture writer, checked by an independent reader: libmdb's own
// command-line tools (mdb-ver, mdb-tables, mdb-schema, mdb-export) must see
// exactly the tables, columns and rows that were written. mdb-export cannot
// tell Null from the empty text (it prints both as its null marker), but it
// prints every non-empty value, so a null flag set the wrong way round shows
// as a missing or surplus value.

#include "legacy/JetWriter.h"
#include "legacy/LibmdbTools.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using jet3::Column;
using jet3::ColumnType;
using jet3::Row;
using jet3::Table;

// Writes Jet 3 files with the fixture writer and has libmdb's tools read them back, comparing the
// listed tables, each column's declaration and every exported row with what was given; a second
// test hands build() tables it must refuse. exported() predicts each value as mdb-export prints it
// under the flags used, typeName() predicts mdb-schema's column type, and spread() and asciiOf()
// make rows of chosen lengths. Each data row writes a new numbered file in m_dir, so no run reads
// another's file.
Q_DECLARE_METATYPE(jet3::Table)
Q_DECLARE_METATYPE(QList<jet3::Table>)

namespace {

// What mdb-export -H -Q -d TAB -0 ~ -T "%Y-%m-%d %H:%M:%S" prints for a value.
QString exported(ColumnType type, const QVariant &value)
{
    // Checked before validity: a yes/no column is never Null, so an invalid value prints 0, as
    // false does.
    if (type == ColumnType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (!value.isValid())
        return QStringLiteral("~");
    if (type == ColumnType::DateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A QByteArray is read as Latin-1 characters, so ASCII bytes such as "raw" come out as
    // written; any other value goes through toString().
    const QString text = value.metaType().id() == QMetaType::QByteArray
        ? QString::fromLatin1(value.toByteArray())
        : value.toString();
    // Empty text prints as the null marker too, which is why Null and the empty text look the same
    // in the export.
    return text.isEmpty() ? QStringLiteral("~") : text;
}

QString typeName(ColumnType type, int size)
{
    switch (type) {
    case ColumnType::Bool: return QStringLiteral("Boolean NOT NULL"); // a yes/no is never Null
    case ColumnType::Byte: return QStringLiteral("Byte");
    case ColumnType::Integer: return QStringLiteral("Integer");
    case ColumnType::Long: return QStringLiteral("Long Integer");
    case ColumnType::DateTime: return QStringLiteral("DateTime");
    case ColumnType::Memo: return QStringLiteral("Memo/Hyperlink (255)");
    case ColumnType::Text: return QStringLiteral("Text (%1)").arg(size);
    default: return {};
    }
}

// Lowercase letters cycling on from the seed's letter: asciiOf(3, 25) gives "zab".
QString asciiOf(int length, int seed)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + (seed + i) % 26));
    return text;
}

// A row of nine Text(50) values holding bytes bytes of GBK in all: Chinese
// characters (two bytes each) filling the columns in turn, and one ASCII
// letter first when bytes is odd.
Row spread(int bytes)
{
    Row row;
    int left = bytes;
    // Each column takes at most 50 characters, so nine columns reach past the 850 bytes the test
    // needs; spread(5) gives "x" and two characters in the first column and leaves the other eight
    // empty.
    for (int c = 0; c < 9; ++c) {
        QString value;
        if (c == 0 && left % 2 == 1) {
            value.append(QLatin1Char('x'));
            --left;
        }
        while (value.size() < 50 && left >= 2) {
            // One of seven neighbouring characters from 卡 on, so the values change from row to
            // row.
            value.append(QChar(u'卡' + (left % 7)));
            left -= 2;
        }
        row.append(value);
    }
    return row;
}

} // namespace

class TestJetWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void libmdbReadsWhatWasWritten_data();
    void libmdbReadsWhatWasWritten();
    void refusesWhatTheFormatCannotHold_data();
    void refusesWhatTheFormatCannotHold();

private:
    // Lives as long as the test object, so every file written stays on disk until the tests end.
    QTemporaryDir m_dir;
    // Numbers the files 1.mdb, 2.mdb and so on, one per data row.
    int m_files = 0;
};

void TestJetWriter::libmdbReadsWhatWasWritten_data()
{
    QTest::addColumn<QList<Table>>("tables");

    QTest::newRow("the template's login row and cards") << jet3::templateTables();

    // One row mixes Null and the empty text, one is all Null and one all empty; both print as ~,
    // so only a value that appears where none was stored, or the reverse, shows up.
    QTest::newRow("Null and the empty text") << QList<Table>{jet3::cardTable({
        {QStringLiteral("1"), QVariant(), QString(""), QStringLiteral(u"无"), QStringLiteral("0")},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {QString(""), QString(""), QString(""), QString(""), QString("")},
    })};

    // Rows of every length up to 850 bytes: variable offsets beyond 256 and
    // 512 bytes need the jump table, and some lengths its dummy entry.
    Table long_{QStringLiteral(u"长记录"), {}, {}};
    for (int c = 1; c <= 9; ++c)
        long_.columns.append({QStringLiteral(u"字段%1").arg(c)});
    // 851 rows, one for each length from 0 to 850 bytes.
    for (int bytes = 0; bytes <= 850; ++bytes)
        long_.rows.append(spread(bytes));
    QTest::newRow("rows longer than 256 and 512 bytes") << QList<Table>{long_};

    QList<Row> many;
    // 700 one-character rows need at least three data pages at 255 rows each.
    for (int i = 0; i < 700; ++i)
        many.append({QString::number(i % 10)});
    QTest::newRow("255 short rows to a page") << QList<Table>{jet3::loginTable(many)};

    // 8,000 rows of 250 bytes take more than the 1,024 pages that a usage
    // map kept in the table's own map row can cover.
    QList<Row> wide;
    for (int i = 0; i < 8000; ++i)
        wide.append(
            {QString::number(i), asciiOf(50, i), asciiOf(50, i + 1), asciiOf(50, i + 2), asciiOf(46, i)});
    QTest::newRow("more pages than one map row covers") << QList<Table>{jet3::cardTable(wide)};

    // The third row holds the largest Long, the smallest Integer, a QByteArray in a Text column
    // and 1899-12-30 at midnight, day zero of the date as Jet stores it; the second is all Null
    // except the yes/no.
    const Table mixed{QStringLiteral("mixed"),
        {{QStringLiteral("n"), ColumnType::Long}, {QStringLiteral("i"), ColumnType::Integer},
            {QStringLiteral("b"), ColumnType::Byte}, {QStringLiteral(u"日期"), ColumnType::DateTime},
            {QStringLiteral("yes"), ColumnType::Bool}, {QStringLiteral("memo"), ColumnType::Memo},
            {QStringLiteral("t"), ColumnType::Text, 10}},
        {{-7, 300, 200, QDateTime(QDate(2010, 9, 25), QTime(13, 12, 46)), true, QStringLiteral(u"备注 memo"),
             QStringLiteral("ten")},
            {QVariant(), QVariant(), QVariant(), QVariant(), false, QVariant(), QVariant()},
            {2147483647, -32768, 0, QDateTime(QDate(1899, 12, 30), QTime(0, 0)), true, QString(""),
                QByteArray("raw")}}};
    // Two user tables in one file, so the catalog and the page layout hold more than one.
    QTest::newRow("number, date, yes/no and memo columns, several tables")
        << QList<Table>{mixed, jet3::loginTable({{QStringLiteral("x")}})};
}

void TestJetWriter::libmdbReadsWhatWasWritten()
{
    QFETCH(QList<Table>, tables);
    const QString path = m_dir.filePath(QStringLiteral("%1.mdb").arg(++m_files));
    QString error;
    QVERIFY2(jet3::write(path, tables, &error), qPrintable(error));

    // JET3 shows that libmdb took the file for a Jet 3 database.
    ToolRun version = runTool(QStringLiteral("mdb-ver"), {path});
    QCOMPARE(version.out.trimmed(), QStringLiteral("JET3"));

    QStringList names;
    for (const Table &table : tables)
        names.append(table.name);
    // -1 prints one name per line; without -S only the given tables appear, in the order written.
    ToolRun listed = runTool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), path});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), names);
    // -S adds the system tables, which come first: the catalog, the three the writer adds, then
    // the user tables.
    ToolRun system
        = runTool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), QStringLiteral("-S"), path});
    QCOMPARE(system.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        QStringList({QStringLiteral("MSysObjects"), QStringLiteral("MSysACEs"), QStringLiteral("MSysQueries"),
            QStringLiteral("MSysRelationships")})
            + names);

    for (const Table &table : tables) {
        ToolRun schema = runTool(QStringLiteral("mdb-schema"), {QStringLiteral("-T"), table.name, path});
        QCOMPARE(schema.exitCode, 0);
        QStringList columns;
        // Column lines begin with a tab and a bracket; dropping the comma and collapsing blanks
        // turns one into the form "[ma] Text (50)".
        for (const QString &line : schema.out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("\t[")))
                columns.append(line.trimmed().remove(QLatin1Char(',')).simplified());
        }
        QStringList expectedColumns;
        for (const Column &column : table.columns)
            expectedColumns.append(
                QStringLiteral("[%1] %2").arg(column.name, typeName(column.type, column.size)));
        QCOMPARE(columns, expectedColumns);

        // -H drops the header line, -Q the quotes, -d sets a tab between values, -0 prints ~ for
        // Null and -T sets the date format that exported() mirrors.
        ToolRun rows = runTool(QStringLiteral("mdb-export"),
            {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("\t"),
                QStringLiteral("-0"), QStringLiteral("~"), QStringLiteral("-T"),
                QStringLiteral("%Y-%m-%d %H:%M:%S"), path, table.name});
        QCOMPARE(rows.exitCode, 0);
        // A warning from libmdb fails the test even with exit code 0.
        QVERIFY2(rows.err.isEmpty(), qPrintable(rows.err));
        QStringList expected;
        for (const Row &row : table.rows) {
            QStringList values;
            for (int c = 0; c < row.size(); ++c)
                values.append(exported(table.columns[c].type, row[c]));
            expected.append(values.join(QLatin1Char('\t')));
        }
        const QStringList got = rows.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(got.size(), expected.size());
        // Checked row by row so that a failure names the first row that differs and shows both
        // lines.
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(got[i] == expected[i],
                qPrintable(QStringLiteral("row %1:\n  got      %2\n  expected %3")
                               .arg(i + 1)
                               .arg(got[i], expected[i])));
    }
}

void TestJetWriter::refusesWhatTheFormatCannotHold_data()
{
    QTest::addColumn<Table>("table");
    // 256 one-byte characters, one byte over what a Text value can take.
    QTest::newRow("a Text value over 255 bytes") << jet3::loginTable({{QString(256, QLatin1Char('x'))}});
    // 2100 bytes of memo kept inside the row cannot fit one 2048-byte page.
    QTest::newRow("a row that fills more than a page") << Table{
        QStringLiteral("t"), {{QStringLiteral("m"), ColumnType::Memo}}, {{QString(2100, QLatin1Char('m'))}}};
    // One value where the card table's five columns need five.
    QTest::newRow("a row with too few values") << jet3::cardTable({{QStringLiteral("1")}});
}

void TestJetWriter::refusesWhatTheFormatCannotHold()
{
    QFETCH(Table, table);
    QString error;
    // Failure shows as an empty result with error set, not as part of a file.
    QVERIFY(jet3::build({table}, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestJetWriter)
#include "tst_jetwriter.moc"
