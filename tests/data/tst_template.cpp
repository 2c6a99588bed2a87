/*
 * Checks the template database that the program writes for a new data folder. writeTemplateFile
 * puts a fresh copy into a temporary folder before every test function and data row, Peer opens
 * it, and each test reads back rows, schema or column rules through SQL. columnRules both inserts
 * and updates, so a rule the schema stops enforcing shows up as an accepted value.
 * sameBytesOnEveryBuild compares the embedded bytes with what the build's tool writes, so the
 * template must come out identical byte for byte.
 */
#include "data/TemplateDatabase.h"
#include "digest/Module1.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The template database as the program carries it: its schema, its rows,
// and the column rules that the engine itself enforces.
class TestTemplate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void rowsAndDefaultDigest();
    void schema();
    void columnRules_data();
    void columnRules();
    void sameBytesOnEveryBuild();

private:
    // One folder serves the whole test object: every function and data row reuses it, which is why
    // init removes the previous file first.
    QTemporaryDir m_dir;
    QString m_path;
};

void TestTemplate::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("toludatayinba.mdb"));
    // Rows added by columnRules would otherwise stay from the previous case; removing the file
    // makes each case start from the template's own rows.
    QFile::remove(m_path);
    QVERIFY(writeTemplateFile(m_path));
}

void TestTemplate::rowsAndDefaultDigest()
{
    Peer peer(m_path);
    QVERIFY(peer.isValid());
    const QList<QVariantList> login = peer.query(QStringLiteral("SELECT ma FROM dl"));
    QCOMPARE(login.size(), 1);
    // The single value in dl's ma column must be exactly what saltedPasswordDigest gives for
    // 640273815.
    QCOMPARE(login.at(0).at(0).toString(), saltedPasswordDigest(QStringLiteral("640273815")));

    const QList<QVariantList> cards = peer.cards();
    QCOMPARE(cards.size(), 4);
    const QStringList expected[] = {
        {"1", "Tolu", "2010年09月25日 12时58分26秒", "1", "100"},
        {"2", "小明", "2010年09月25日 13时12分46秒", "小明", "-100"},
        {"3", "无", "2010年09月25日 13时11分00秒", "无", "122"},
        {"4", "4", "2010年09月25日 13时16分20秒", "4", "4"},
    };
    // Each card is compared as text, cell by cell; the second card's last column comes back as the
    // string "-100", since every hm column is TEXT.
    for (int r = 0; r < 4; ++r) {
        QStringList row;
        for (const QVariant &v : cards.at(r))
            row.append(v.toString());
        QCOMPARE(row, expected[r]);
    }
}

void TestTemplate::schema()
{
    Peer peer(m_path);
    // Turns each result row into one string with its cells joined by '|', so a table_info row
    // comes out as "用户名|TEXT" and a whole result compares as a QStringList.
    auto names = [&](const QString &sql) {
        QStringList out;
        for (const QVariantList &row : peer.query(sql)) {
            QStringList cells;
            for (const QVariant &cell : row)
                cells.append(cell.toString());
            out.append(cells.join(QLatin1Char('|')));
        }
        return out;
    };
    QCOMPARE(names(QStringLiteral("SELECT name, type FROM pragma_table_info('hm') ORDER BY cid")),
        QStringList({"积分卡号|TEXT", "用户名|TEXT", "开卡日期|TEXT", "备注|TEXT", "当前积分|TEXT"}));
    QCOMPARE(
        names(QStringLiteral("SELECT name, type FROM pragma_table_info('dl')")), QStringList({"ma|TEXT"}));
    QCOMPARE(names(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
        QStringList({"dl", "hm"}));
    // One index, on the card number, not unique: two cards may share a
    // number; with the look-up's collation, which ignores the case of A to Z.
    QCOMPARE(names(QStringLiteral(
                 "SELECT il.name, il.\"unique\", ii.name, ii.coll FROM pragma_index_list('hm') il, "
                 "pragma_index_xinfo(il.name) ii WHERE ii.key")),
        QStringList({"hm_card_number_nocase|0|积分卡号|NOCASE"}));
    QCOMPARE(names(QStringLiteral("SELECT name FROM pragma_index_list('dl')")), QStringList());
    // WAL mode is recorded in the database file, so reading delete here shows the template is not
    // left in WAL mode.
    QCOMPARE(names(QStringLiteral("PRAGMA journal_mode")), QStringList({"delete"}));
}

void TestTemplate::columnRules_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");

    const QVariant null;
    const QVariant empty = QStringLiteral("");
    // Strings of 50 and 51 characters sit on either side of the 50-character limit that the rows
    // below expect the engine to enforce.
    const QVariant fifty = QString(50, u'9');
    const QVariant fiftyOne = QString(51, u'9');
    const QVariant fiftyChinese = QString(50, u'积'); // characters count, not bytes

    const QStringList optional = {"积分卡号", "用户名", "开卡日期", "备注"};
    for (const QString &c : optional) {
        const QByteArray n = c.toUtf8();
        // These four columns take Null and the empty string; only a 51st character or a blob is
        // refused.
        QTest::newRow(n + " null") << "hm" << c << null << true;
        QTest::newRow(n + " empty") << "hm" << c << empty << true;
        QTest::newRow(n + " 50") << "hm" << c << fifty << true;
        QTest::newRow(n + " 50 Chinese") << "hm" << c << fiftyChinese << true;
        QTest::newRow(n + " 51") << "hm" << c << fiftyOne << false;
        // A number sent by another program is stored as its text (the
        // column's text affinity); a blob is refused.
        QTest::newRow(n + " number") << "hm" << c << QVariant(qint64(7)) << true;
        QTest::newRow(n + " blob") << "hm" << c << QVariant(QByteArray("7")) << false;
    }
    // 当前积分 in hm and ma in dl share stricter rules: Null passes but the empty string is refused,
    // while a single space passes, so the rule is about emptiness, not blankness.
    for (const auto &[table, column] : {std::pair{"hm", "当前积分"}, std::pair{"dl", "ma"}}) {
        const QByteArray n = QByteArray(column);
        QTest::newRow(n + " null") << table << column << null << true;
        QTest::newRow(n + " empty") << table << column << empty << false;
        QTest::newRow(n + " blank") << table << column << QVariant(QStringLiteral(" ")) << true;
        QTest::newRow(n + " 50") << table << column << fifty << true;
        QTest::newRow(n + " 51") << table << column << fiftyOne << false;
        QTest::newRow(n + " number") << table << column << QVariant(qint64(-100)) << true;
        QTest::newRow(n + " blob") << table << column << QVariant(QByteArray("100")) << false;
    }
}

void TestTemplate::columnRules()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);

    // init has rebuilt the file before this data row, so rows inserted by earlier data rows are
    // not present here.
    Peer peer(m_path);
    // Both statements must give the same verdict: an empty error string means the engine took the
    // value, so a rule enforced only on insert or only on update fails here.
    for (const QString &statement : {QStringLiteral("INSERT INTO %1 (%2) VALUES (?)"),
             QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = 1")}) {
        QString error;
        peer.query(statement.arg(table, column), {value}, &error);
        QVERIFY2(error.isEmpty() == accepted, qPrintable(statement + QStringLiteral(": ") + error));
    }
    // Whatever was accepted is stored as text or Null.
    const auto types = peer.query(QStringLiteral("SELECT DISTINCT typeof(%2) FROM %1").arg(table, column));
    for (const QVariantList &type : types)
        QVERIFY(type.at(0) == QStringLiteral("text") || type.at(0) == QStringLiteral("null"));
}

void TestTemplate::sameBytesOnEveryBuild()
{
    const QByteArray embedded = templateDatabase();
    QVERIFY(!embedded.isEmpty());
    // Two separate runs of the build's tool must each equal the embedded template byte for byte,
    // so anything that varies from run to run fails the comparison.
    for (const QString &name : {QStringLiteral("a.mdb"), QStringLiteral("b.mdb")}) {
        const QString out = m_dir.filePath(name);
        QProcess tool;
        tool.start(QStringLiteral(TOLU_TEMPLATE_TOOL), {QStringLiteral(TOLU_TEMPLATE_SCRIPT), out});
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(fileBytes(out), embedded);
    }
}

// Runs the tests with a QCoreApplication and no widgets.
QTEST_GUILESS_MAIN(TestTemplate)
#include "tst_template.moc"
