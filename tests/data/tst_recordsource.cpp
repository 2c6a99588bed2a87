#include "data/RecordSource.h"
#include "data/ServerDatabase.h"
#include "data/ServerRecordSource.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/fsuid.h>
#endif
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString cardNo = QStringLiteral("积分卡号");
const QString holder = QStringLiteral("用户名");
const QString remark = QStringLiteral("备注");
const QString balance = QStringLiteral("当前积分");

// Takes write access away from this process while it lives: from the file
// (the folder stays writable) or from its folder (the file stays writable).
// Where permissions do not stop this user (root), files are reached as an
// ordinary user instead, for this thread (Linux's file-system user id).
class WithoutWriteAccess {
public:
    WithoutWriteAccess(const QString &file, bool folder)
        : m_file(file)
        , m_folder(QFileInfo(file).absolutePath())
        , m_readOnly(folder ? m_folder : m_file)
    {
        const auto all = [](QFile::Permissions p) {
            QFile::Permissions out;
            if (p & QFile::ReadOwner)
                out |= QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
            if (p & QFile::WriteOwner)
                out |= QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
            if (p & QFile::ExeOwner)
                out |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
            return out;
        };
        QFile::setPermissions(m_file, all(folder ? QFile::ReadOwner | QFile::WriteOwner : QFile::ReadOwner));
        QFile::setPermissions(m_folder,
            all(folder ? QFile::ReadOwner | QFile::ExeOwner
                       : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
#ifdef Q_OS_LINUX
        if (::access(QFile::encodeName(m_readOnly).constData(), W_OK) == 0) {
            setfsuid(65534); // nobody
            m_asOtherUser = true;
        }
#endif
    }
    ~WithoutWriteAccess()
    {
#ifdef Q_OS_LINUX
        if (m_asOtherUser)
            setfsuid(::getuid());
#endif
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
    }
    WithoutWriteAccess(const WithoutWriteAccess &) = delete;
    WithoutWriteAccess &operator=(const WithoutWriteAccess &) = delete;

    // Whether this process really cannot write there now.
    bool holds() const
    {
        const QByteArray target = QFile::encodeName(m_readOnly);
#ifdef Q_OS_LINUX
        return faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0;
#else
        return ::access(target.constData(), W_OK) != 0;
#endif
    }

private:
    QString m_file;
    QString m_folder;
    QString m_readOnly;
    bool m_asOtherUser = false;
};

// The index names and collations of the card table, "name|collation".
QStringList cardIndexes(Peer &peer)
{
    QStringList out;
    for (const QVariantList &row : peer.query(QStringLiteral(
             "SELECT il.name, ii.coll FROM pragma_index_list('hm') il, pragma_index_xinfo(il.name) ii "
             "WHERE ii.key ORDER BY il.name")))
        out.append(row.at(0).toString() + QLatin1Char('|') + row.at(1).toString());
    return out;
}

} // namespace

// The record set over one table: moves, find, and the writes, checked
// against the file through a second, independent connection.
class TestRecordSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void moves_data();
    void moves();
    void findFirst_data();
    void findFirst();
    void findIgnoresTheCaseOfLettersAToZOnly_data();
    void findIgnoresTheCaseOfLettersAToZOnly();
    void lookupIndexOfAnEarlierBuild_data();
    void lookupIndexOfAnEarlierBuild();
    void writesOnlyTheGivenColumns_data();
    void writesOnlyTheGivenColumns();
    void refusedWrites_data();
    void refusedWrites();
    void lengthRuleIsReadFromTheFile_data();
    void lengthRuleIsReadFromTheFile();
    void waitsForAnotherProgramsWrite();
    void readingNeverWritesTheFile();
    void missingFileIsNotCreated();
    void rowDeletedByAnotherProgram();
    void interruptedSaveIsRecovered();
    void whatCannotBeWrittenIsNamed_data();
    void whatCannotBeWrittenIsNamed();

private:
    // Where the record set stands: the current card's number, or BOF, EOF,
    // BOTH (an empty table), GAP (a deleted row).
    static QString where(const RecordSet &rs);
    // The rows of each table-driven test run against both engines: the
    // database file, and a database on the private server.
    static QStringList engines() { return {QStringLiteral("file"), QStringLiteral("server")}; }
    static QTestData &row(const QString &engine, const QByteArray &name);
    std::unique_ptr<RecordSet> openSet(const QString &engine, const QString &table);
    bool setCards(const QString &engine, const QStringList &numbers);
    QList<QVariantList> cards(const QString &engine);
    // A table's rows in record order, every column.
    QList<QVariantList> rows(const QString &engine, const QString &table);

    std::unique_ptr<ScratchDatabase> m_server;

    QTemporaryDir m_dir;
    QString m_path;
};

void TestRecordSource::initTestCase()
{
    m_server = std::make_unique<ScratchDatabase>();
    QVERIFY2(m_server->isValid(), "the private server did not start");
}

void TestRecordSource::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("toludatayinba.mdb"));
    QFile::remove(m_path);
    QVERIFY(writeTemplateFile(m_path));
    // The server's tables afresh from the template, for the rows that use it.
    if (QByteArray(QTest::currentDataTag()).startsWith("server:")) {
        ServerPeer peer(m_server->conninfo());
        QVERIFY(peer.exec(QStringLiteral("DROP TABLE IF EXISTS dl, hm")));
        const DataError error = provisionServer(m_server->conninfo());
        QVERIFY2(!error.isError(), qPrintable(error.message()));
    }
}

QTestData &TestRecordSource::row(const QString &engine, const QByteArray &name)
{
    return QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QString::fromUtf8(name))) << engine;
}

std::unique_ptr<RecordSet> TestRecordSource::openSet(const QString &engine, const QString &table)
{
    std::unique_ptr<RecordSet> set;
    if (engine == QLatin1String("server")) {
        set = std::make_unique<ServerRecordSource>();
        set->open(m_server->conninfo(), table);
    } else {
        set = std::make_unique<RecordSource>();
        set->open(m_path, table);
    }
    return set;
}

bool TestRecordSource::setCards(const QString &engine, const QStringList &numbers)
{
    if (engine == QLatin1String("server"))
        return ServerPeer(m_server->conninfo()).setCards(numbers);
    return Peer(m_path).setCards(numbers);
}

QList<QVariantList> TestRecordSource::cards(const QString &engine)
{
    if (engine == QLatin1String("server"))
        return ServerPeer(m_server->conninfo()).cards();
    return Peer(m_path).cards();
}

QList<QVariantList> TestRecordSource::rows(const QString &engine, const QString &table)
{
    if (engine == QLatin1String("server"))
        return ServerPeer(m_server->conninfo())
            .query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
    return Peer(m_path).query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
}

QString TestRecordSource::where(const RecordSet &rs)
{
    if (rs.atBOF() && rs.atEOF())
        return QStringLiteral("BOTH");
    if (rs.atBOF())
        return QStringLiteral("BOF");
    if (rs.atEOF())
        return QStringLiteral("EOF");
    if (!rs.hasCurrentRow())
        return QStringLiteral("GAP");
    return rs.value(cardNo).toString();
}

void TestRecordSource::moves_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("steps"); // F L N P, D = delete the current row
    QTest::addColumn<QString>("expected");
    for (const QString &engine : engines()) {

        const QStringList four = {"1", "2", "3", "4"};
        const QStringList one = {"7"};
        const QStringList none;
        row(engine, "open stands on the first") << four << ""
                                                << "1";
        row(engine, "next, next") << four << "N N"
                                  << "3";
        row(engine, "last") << four << "L"
                            << "4";
        row(engine, "next from the last: EOF") << four << "L N"
                                               << "EOF";
        row(engine, "next at EOF stays") << four << "L N N"
                                         << "EOF";
        row(engine, "previous from EOF: last") << four << "L N P"
                                               << "4";
        row(engine, "previous from the first: BOF") << four << "P"
                                                    << "BOF";
        row(engine, "previous at BOF stays") << four << "P P"
                                             << "BOF";
        row(engine, "next from BOF: first") << four << "P N"
                                            << "1";
        row(engine, "one card: next") << one << "N"
                                      << "EOF";
        row(engine, "one card: previous") << one << "P"
                                          << "BOF";
        row(engine, "one card: next, last") << one << "N L"
                                            << "7";
        row(engine, "one card: previous, first") << one << "P F"
                                                 << "7";
        row(engine, "empty: open") << none << ""
                                   << "BOTH";
        for (const char *step : {"F", "L", "N", "P"})
            row(engine, QByteArray("empty: ") + step) << none << step << "BOTH";
        row(engine, "delete: gap") << four << "N D"
                                   << "GAP";
        row(engine, "delete middle, next") << four << "N D N"
                                           << "3";
        row(engine, "delete middle, previous") << four << "N D P"
                                               << "1";
        row(engine, "delete first, previous") << four << "D P"
                                              << "BOF";
        row(engine, "delete last, next") << four << "L D N"
                                         << "EOF";
        row(engine, "delete last, previous") << four << "L D P"
                                             << "3";
        row(engine, "delete only card, next") << one << "D N"
                                              << "BOTH";
        row(engine, "delete only card, previous") << one << "D P"
                                                  << "BOTH";
    }
}

void TestRecordSource::moves()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, cards);
    QFETCH(QString, steps);
    QFETCH(QString, expected);

    QVERIFY(setCards(engine, cards));
    const auto set = openSet(engine, QStringLiteral("hm"));
    RecordSet &rs = *set;
    QVERIFY2(rs.isOpen(), qPrintable(rs.error().message()));
    int deleted = 0;
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        switch (step.at(0).toLatin1()) {
        case 'F': ok = rs.moveFirst(); break;
        case 'L': ok = rs.moveLast(); break;
        case 'N': ok = rs.moveNext(); break;
        case 'P': ok = rs.movePrevious(); break;
        case 'D':
            ok = rs.deleteCurrent();
            ++deleted;
            break;
        }
        QVERIFY2(ok, qPrintable(step + QStringLiteral(": ") + rs.error().message()));
    }
    QCOMPARE(where(rs), expected);
    QCOMPARE(this->cards(engine).size(), cards.size() - deleted);
}

void TestRecordSource::findFirst_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("foundHolder"); // empty: no match
    for (const QString &engine : engines()) {

        row(engine, "first of two equal numbers") << "10"
                                                  << "n2";
        row(engine, "10 does not find 100") << "1"
                                            << "n5";
        row(engine, "a quote is just text") << "O'Brien"
                                            << "n3";
        row(engine, "no such number") << "0"
                                      << "";
        row(engine, "trailing blank counts") << "10 "
                                             << "";
        row(engine, "empty text") << ""
                                  << "";
        row(engine, "criterion syntax is just text") << "1' OR '1'='1"
                                                     << "";
    }
}

void TestRecordSource::findFirst()
{
    QFETCH(QString, engine);
    QFETCH(QString, value);
    QFETCH(QString, foundHolder);

    QVERIFY(setCards(engine, {"100", "10", "O'Brien", "10", "1"}));
    const auto set = openSet(engine, QStringLiteral("hm"));
    RecordSet &rs = *set;
    QVERIFY2(rs.isOpen(), qPrintable(rs.error().message()));
    QVERIFY(rs.moveLast());
    QVERIFY(rs.movePrevious()); // on n4, the second "10"
    bool found = true;
    QVERIFY2(rs.findFirst(cardNo, value, &found), qPrintable(rs.error().message()));
    QCOMPARE(found, !foundHolder.isEmpty());
    // Without a match the current row stays.
    QCOMPARE(rs.value(holder).toString(), found ? foundHolder : QStringLiteral("n4"));
    QCOMPARE(cards(engine).size(), 5);
}

void TestRecordSource::findIgnoresTheCaseOfLettersAToZOnly_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("foundHolder"); // empty: no match
    for (const QString &engine : engines()) {

        // The cards: A100, a100, Ab'c, é1, ＡＢ (full-width), 积分a, then on.
        row(engine, "lower case finds upper case") << "a100"
                                                   << "n1";
        row(engine, "exact case is no better: the first in order") << "A100"
                                                                   << "n1";
        row(engine, "mixed case") << "aB'C"
                                  << "n3";
        row(engine, "no trimming") << "a100 "
                                   << "";
        row(engine, "accented letters compare exactly") << "É1"
                                                        << "";
        row(engine, "accented letter as stored") << "é1"
                                                 << "n4";
        row(engine, "full-width letters compare exactly") << "ａｂ"
                                                          << "";
        row(engine, "full-width letters as stored") << "ＡＢ"
                                                    << "n5";
        row(engine, "Latin letter after Chinese") << "积分A"
                                                  << "n6";
        row(engine, "quote with other case is still text") << "AB'C' OR 'x'='x"
                                                           << "";
    }
}

void TestRecordSource::findIgnoresTheCaseOfLettersAToZOnly()
{
    QFETCH(QString, engine);
    QFETCH(QString, value);
    QFETCH(QString, foundHolder);

    QVERIFY(setCards(engine, {"A100", "a100", "Ab'c", "é1", "ＡＢ", "积分a"}));
    const auto set = openSet(engine, QStringLiteral("hm"));
    RecordSet &rs = *set;
    QVERIFY2(rs.isOpen(), qPrintable(rs.error().message()));
    QVERIFY(rs.moveLast()); // on n6
    bool found = true;
    QVERIFY2(rs.findFirst(cardNo, value, &found), qPrintable(rs.error().message()));
    QCOMPARE(found, !foundHolder.isEmpty());
    QCOMPARE(rs.value(holder).toString(), found ? foundHolder : QStringLiteral("n6"));
}

// Earlier builds indexed the card number plainly (binary collation), which
// a look-up that ignores letter case cannot use. Such a file gets the
// look-up's index in place of the old one when it is opened, so look-ups
// stay index searches at any table size. A file that cannot be written now
// is left as it is, and its look-ups are as correct, only slower.
void TestRecordSource::lookupIndexOfAnEarlierBuild_data()
{
    QTest::addColumn<bool>("earlierBuild");
    QTest::addColumn<QString>("access"); // "writable", "file read-only", "folder read-only"
    QTest::addColumn<bool>("indexSearch"); // the look-up is an index search afterwards

    QTest::newRow("this build's file") << false << "writable" << true;
    QTest::newRow("this build's file, read-only") << false << "file read-only" << true;
    QTest::newRow("earlier build's file") << true << "writable" << true;
    QTest::newRow("earlier build's file, read-only") << true << "file read-only" << false;
    QTest::newRow("earlier build's file, read-only folder") << true << "folder read-only" << false;
}

void TestRecordSource::lookupIndexOfAnEarlierBuild()
{
    QFETCH(bool, earlierBuild);
    QFETCH(QString, access);
    QFETCH(bool, indexSearch);

    const QStringList thisBuild{"hm_card_number_nocase|NOCASE"};
    const QStringList earlier{"hm_card_number|BINARY"};
    {
        Peer peer(m_path);
        QCOMPARE(cardIndexes(peer), thisBuild);
        QVERIFY(peer.setCards({"Q1", "q1", "x'y", "q1"}));
        if (earlierBuild) {
            QVERIFY(peer.exec(QStringLiteral("DROP INDEX hm_card_number_nocase")));
            QVERIFY(peer.exec(QStringLiteral("CREATE INDEX hm_card_number ON hm (积分卡号)")));
        }
    }
    const QByteArray before = fileBytes(m_path);

    std::unique_ptr<WithoutWriteAccess> readOnly;
    if (access != QLatin1String("writable")) {
        readOnly = std::make_unique<WithoutWriteAccess>(m_path, access == QLatin1String("folder read-only"));
        if (!readOnly->holds())
            QSKIP("this system gives no way to take write access away");
    }
    {
        RecordSource rs;
        QVERIFY2(rs.open(m_path, QStringLiteral("hm")), qPrintable(rs.error().message()));
        QVERIFY(!rs.error().isError());
        const QString plan = rs.findPlan(cardNo).join(QLatin1Char('\n'));
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX hm_card_number_nocase")) == indexSearch,
            qPrintable(plan));
        QVERIFY2(plan.contains(QStringLiteral("SCAN")) != indexSearch, qPrintable(plan));

        // The same cards are found either way: the first in record order.
        bool found = false;
        QVERIFY(rs.moveLast() && rs.findFirst(cardNo, QStringLiteral("q1"), &found) && found);
        QCOMPARE(rs.value(holder).toString(), QStringLiteral("n1"));
        QVERIFY(rs.findFirst(cardNo, QStringLiteral("X'Y"), &found) && found);
        QCOMPARE(rs.value(holder).toString(), QStringLiteral("n3"));
        QVERIFY(rs.findFirst(cardNo, QStringLiteral("q2"), &found) && !found);
    }
    readOnly.reset();

    Peer peer(m_path);
    QCOMPARE(cardIndexes(peer), earlierBuild && !indexSearch ? earlier : thisBuild);
    QCOMPARE(fileBytes(m_path) == before, !earlierBuild || !indexSearch);
    QCOMPARE(peer.query(QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
        QStringLiteral("ok"));
    QVERIFY(!QFile::exists(m_path + QStringLiteral("-journal")));
}

void TestRecordSource::writesOnlyTheGivenColumns_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString &engine : engines())
        row(engine, "the second card, then a new one");
}

void TestRecordSource::writesOnlyTheGivenColumns()
{
    QFETCH(QString, engine);
    if (engine == QLatin1String("server"))
        QVERIFY(ServerPeer(m_server->conninfo())
                    .exec(QStringLiteral("UPDATE hm SET 备注 = NULL WHERE id = (SELECT id FROM hm ORDER BY "
                                         "id OFFSET 1 LIMIT 1)")));
    else
        QVERIFY(Peer(m_path).exec(QStringLiteral("UPDATE hm SET 备注 = NULL WHERE rowid = 2")));
    const auto set = openSet(engine, QStringLiteral("hm"));
    RecordSet &rs = *set;
    QVERIFY2(rs.isOpen(), qPrintable(rs.error().message()));
    QVERIFY(rs.moveNext());

    // An empty text is stored as the empty text, not as Null.
    QVERIFY2(
        rs.update({{holder, QString()}, {balance, QStringLiteral("5")}}), qPrintable(rs.error().message()));
    QList<QVariantList> cards = this->cards(engine);
    QCOMPARE(cards.at(1), QVariantList({"2", "", "2010年09月25日 13时12分46秒", QVariant(), "5"}));
    QCOMPARE(rs.value(balance).toString(), QStringLiteral("5"));

    QVERIFY2(rs.insert({{cardNo, QStringLiteral("9")}}), qPrintable(rs.error().message()));
    cards = this->cards(engine);
    QCOMPARE(cards.size(), 5);
    QCOMPARE(cards.at(4), QVariantList({"9", QVariant(), QVariant(), QVariant(), QVariant()}));
    // The new row is current: the next move goes on from it.
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("9"));
    QVERIFY(rs.moveNext());
    QVERIFY(rs.atEOF());
}

void TestRecordSource::refusedWrites_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    for (const QString &engine : engines()) {

        row(engine, "empty balance") << "hm" << balance << QVariant(QStringLiteral(""))
                                     << QStringLiteral(u"无法保存：“当前积分”不能为空。");
        row(engine, "51 characters") << "hm" << cardNo << QVariant(QString(51, u'1'))
                                     << QStringLiteral(u"无法保存：“积分卡号”最多只能有 50 个字符。");
        row(engine, "51 Chinese characters") << "hm" << remark << QVariant(QString(51, u'备'))
                                             << QStringLiteral(u"无法保存：“备注”最多只能有 50 个字符。");
        row(engine, "a blob") << "hm" << balance << QVariant(QByteArray("5"))
                              << QStringLiteral(u"无法保存：“当前积分”只能保存文字。");
        row(engine, "a NUL character hiding 80 more")
            << "hm" << remark << QVariant(QString(QChar(0)) + QString(80, u'备'))
            << QStringLiteral(u"无法保存：“备注”只能保存文字。");
        row(engine, "a lone NUL balance") << "hm" << balance << QVariant(QString(QChar(0)))
                                          << QStringLiteral(u"无法保存：“当前积分”只能保存文字。");
        row(engine, "empty digest") << "dl"
                                    << "ma" << QVariant(QStringLiteral(""))
                                    << QStringLiteral(u"无法保存：“ma”不能为空。");
    }
}

void TestRecordSource::refusedWrites()
{
    QFETCH(QString, engine);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, message);

    const QList<QVariantList> before = rows(engine, table);
    const auto set = openSet(engine, table);
    RecordSet &rs = *set;
    QVERIFY2(rs.isOpen(), qPrintable(rs.error().message()));
    const QVariantList row = rs.values();

    QVERIFY(!rs.update({{column, value}}));
    QCOMPARE(rs.error().kind, DataError::Refused);
    QCOMPARE(rs.error().message(), message);
    QVERIFY(!rs.insert({{column, value}}));
    QCOMPARE(rs.error().message(), message);

    QCOMPARE(rs.values(), row);
    QCOMPARE(rows(engine, table), before);
}

// The length a refused value may have is the one that the file's own rule
// states, however the rule is spelled; a rule of another form still names
// the field.
void TestRecordSource::lengthRuleIsReadFromTheFile_data()
{
    QTest::addColumn<QString>("definition"); // of table t, with column c (or "a""b")
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("length"); // of the refused value
    QTest::addColumn<QString>("message");

    QTest::newRow("another limit") << R"(c TEXT CONSTRAINT "c.length" CHECK (length(c) <= 10))"
                                   << "c" << 11 << QStringLiteral(u"无法保存：“c”最多只能有 10 个字符。");
    QTest::newRow("other spelling") << R"(c TEXT constraint "c.length" check(LENGTH("c")<=8))"
                                    << "c" << 9 << QStringLiteral(u"无法保存：“c”最多只能有 8 个字符。");
    QTest::newRow("a quote in the column's name")
        << R"("a""b" TEXT CONSTRAINT "a""b.length" CHECK (length("a""b") <= 3))"
        << "a\"b" << 4 << QStringLiteral(u"无法保存：“a\"b”最多只能有 3 个字符。");
    QTest::newRow("a rule of another form")
        << R"(c TEXT CONSTRAINT "c.length" CHECK (length(c) BETWEEN 0 AND 5))"
        << "c" << 6 << QStringLiteral(u"无法保存：“c”的内容不符合数据库的规定。");
    QTest::newRow("another column's rule before it")
        << R"(d TEXT CONSTRAINT "d.length" CHECK (length(d) <= 2), c TEXT CONSTRAINT "c.length" CHECK (length(c) <= 4))"
        << "c" << 5 << QStringLiteral(u"无法保存：“c”最多只能有 4 个字符。");
}

void TestRecordSource::lengthRuleIsReadFromTheFile()
{
    QFETCH(QString, definition);
    QFETCH(QString, column);
    QFETCH(int, length);
    QFETCH(QString, message);

    QVERIFY(Peer(m_path).exec(QStringLiteral("CREATE TABLE t (%1)").arg(definition)));
    RecordSource rs;
    QVERIFY(rs.open(m_path, QStringLiteral("t")));
    QVERIFY(!rs.insert({{column, QString(length, u'x')}}));
    QCOMPARE(rs.error().kind, DataError::Refused);
    QCOMPARE(rs.error().message(), message);
    QVERIFY(rs.insert({{column, QString(length - 1, u'x')}}));
}

void TestRecordSource::waitsForAnotherProgramsWrite()
{
    // Another program holds the file locked for a moment; the write waits
    // for it instead of failing.
    std::promise<void> locked;
    std::thread other([this, &locked] {
        Peer peer(m_path);
        peer.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        peer.exec(QStringLiteral("UPDATE hm SET 用户名 = 'other' WHERE rowid = 4"));
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        peer.exec(QStringLiteral("COMMIT"));
    });
    locked.get_future().wait();

    RecordSource rs;
    QElapsedTimer timer;
    timer.start();
    const bool opened = rs.open(m_path, QStringLiteral("hm"));
    const bool written = opened && rs.update({{balance, QStringLiteral("1")}});
    const qint64 waited = timer.elapsed();
    other.join();
    QVERIFY2(written, qPrintable(rs.error().message()));
    QVERIFY(waited >= 300);
    Peer peer(m_path);
    QCOMPARE(peer.cards().at(0).at(4).toString(), QStringLiteral("1"));
    QCOMPARE(peer.cards().at(3).at(1).toString(), QStringLiteral("other"));
}

void TestRecordSource::readingNeverWritesTheFile()
{
    const QByteArray before = fileBytes(m_path);
    {
        RecordSource rs;
        QVERIFY(rs.open(m_path, QStringLiteral("hm")));
        bool found = false;
        QVERIFY(rs.moveLast() && rs.movePrevious() && rs.findFirst(cardNo, QStringLiteral("2"), &found));
        QVERIFY(found);
    }
    QCOMPARE(fileBytes(m_path), before);
    QVERIFY(!QFile::exists(m_path + QStringLiteral("-journal")));
}

void TestRecordSource::missingFileIsNotCreated()
{
    RecordSource rs;
    QVERIFY(!rs.open(QString(), QStringLiteral("hm")));
    QVERIFY(!rs.error().isError());

    const QString missing = m_dir.filePath(QStringLiteral("missing.mdb"));
    QVERIFY(!rs.open(missing, QStringLiteral("hm")));
    QCOMPARE(rs.error().kind, DataError::MissingFile);
    QCOMPARE(rs.error().message(), QStringLiteral(u"找不到数据库文件 missing.mdb，无法打开。"));
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!rs.isOpen());
}

// Another copy of the program deleted the current card: neither an update
// nor a delete of it pretends to succeed, and the position becomes the card's
// gap, so that the next move goes on instead of failing again.
void TestRecordSource::rowDeletedByAnotherProgram()
{
    for (const bool updating : {true, false}) {
        QVERIFY(writeTemplateFile(m_path));
        RecordSource rs;
        QVERIFY(rs.open(m_path, QStringLiteral("hm")));
        QVERIFY(rs.moveNext()); // card 2
        QVERIFY(Peer(m_path).exec(QStringLiteral("DELETE FROM hm WHERE 积分卡号 = '2'")));

        QVERIFY(updating ? !rs.update({{balance, QStringLiteral("5")}}) : !rs.deleteCurrent());
        QCOMPARE(rs.error().kind, DataError::RowGone);
        QCOMPARE(where(rs), QStringLiteral("GAP"));
        QVERIFY(rs.moveNext());
        QCOMPARE(where(rs), QStringLiteral("3"));
        QCOMPARE(Peer(m_path).query(QStringLiteral("SELECT count(*) FROM hm")).value(0).value(0).toString(),
            QStringLiteral("3"));
        rs.close();
    }
}

namespace {

// A save cut off halfway: copies of path and its journal, taken in the middle
// of a large change, into folder.
bool copyCutOffSave(const QString &path, const QString &folder)
{
    Peer writer(path);
    // A large change in a small page cache spills part-written pages to the
    // file before the commit; a copy taken then is the crashed state.
    bool ok = writer.exec(QStringLiteral("PRAGMA cache_size = 2")) && writer.exec(QStringLiteral("BEGIN"));
    for (int i = 0; ok && i < 500; ++i)
        ok = writer.exec(QStringLiteral("INSERT INTO hm VALUES (?, ?, '', '', '1')"),
            {QString::number(1000 + i), QString(40, u'x')});
    const QString name = QFileInfo(path).fileName();
    ok = ok && QFileInfo(path + QStringLiteral("-journal")).size() > 0
        && QFile::copy(path, QDir(folder).filePath(name))
        && QFile::copy(
            path + QStringLiteral("-journal"), QDir(folder).filePath(name + QStringLiteral("-journal")));
    return writer.exec(QStringLiteral("ROLLBACK")) && ok;
}

} // namespace

// A save cut off halfway (a crash, a power cut) leaves the file part-written
// and, beside it, the journal of what it held before. Such a file is our
// database all the same: opening it puts it back as it was, where judging it
// by its size alone would refuse it for good.
void TestRecordSource::interruptedSaveIsRecovered()
{
    QDir(m_dir.path()).mkdir(QStringLiteral("crashed"));
    const QString crashed = m_dir.filePath(QStringLiteral("crashed/toludatayinba.mdb"));
    {
        // A large change in a small page cache spills part-written pages to
        // the file before the commit; a copy taken then is the crashed state.
        Peer writer(m_path);
        QVERIFY(writer.exec(QStringLiteral("PRAGMA cache_size = 2")));
        QVERIFY(writer.exec(QStringLiteral("BEGIN")));
        for (int i = 0; i < 500; ++i)
            QVERIFY(writer.exec(QStringLiteral("INSERT INTO hm VALUES (?, ?, '', '', '1')"),
                {QString::number(1000 + i), QString(40, u'x')}));
        QVERIFY(QFileInfo(m_path + QStringLiteral("-journal")).size() > 0);
        QVERIFY(QFile::copy(m_path, crashed));
        QVERIFY(QFile::copy(m_path + QStringLiteral("-journal"), crashed + QStringLiteral("-journal")));
        QVERIFY(writer.exec(QStringLiteral("ROLLBACK")));
    }
    // The cut-off write left the header saying the file is longer than it is.
    QByteArray bytes = fileBytes(crashed);
    const quint32 claimed = quint32(bytes.size() / 4096 + 100);
    for (int i = 0; i < 4; ++i)
        bytes[28 + i] = char(claimed >> (24 - 8 * i));
    bytes.replace(92, 4, bytes.mid(24, 4)); // and says so validly
    QVERIFY(writeBytes(crashed, bytes));

    RecordSource rs;
    QVERIFY2(rs.open(crashed, QStringLiteral("hm")), qPrintable(rs.error().message()));
    QCOMPARE(where(rs), QStringLiteral("1"));
    QVERIFY(rs.moveLast());
    QCOMPARE(where(rs), QStringLiteral("4"));
    rs.close();
    QCOMPARE(Peer(crashed).query(QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
        QStringLiteral("ok"));
}

// A file that cannot be written, or cannot be read: the message names what
// stands in the way (the file, its folder, a cut-off save that cannot be
// put back), in Chinese, and the file stays as it was. Permissions do not
// stop root, so as root the record source runs in a process of its own as
// the unprivileged user nobody.
void TestRecordSource::whatCannotBeWrittenIsNamed_data()
{
    QTest::addColumn<bool>("cutOff"); // a save was cut off: its journal lies beside the file
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("action"); // open, or open and update
    QTest::addColumn<QString>("message");

    const QString file = QStringLiteral("toludatayinba.mdb");
    QTest::newRow("read-only file") << false << 0444 << 0777 << "update"
                                    << QStringLiteral(u"无法保存：数据库文件 %1 是只读的。").arg(file);
    QTest::newRow("read-only folder, file writable")
        << false << 0666 << 0555 << "update"
        << QStringLiteral(
               u"无法保存：数据库文件 %1 所在的文件夹不允许写入（保存时要在那里建立一个临时文件）。")
               .arg(file);
    QTest::newRow("cut-off save, read-only folder")
        << true << 0666 << 0555 << "open"
        << QStringLiteral(
               u"数据库文件 %1 上次的保存没有完成，需要先恢复，但是文件所在的文件夹不允许写入，无法恢复。")
               .arg(file);
    QTest::newRow("cut-off save, read-only file")
        << true << 0444 << 0777 << "open"
        << QStringLiteral(u"数据库文件 %1 上次的保存没有完成，需要先恢复，但是文件是只读的，无法恢复。")
               .arg(file);
    QTest::newRow("unreadable file")
        << false << 0 << 0777 << "open"
        << QStringLiteral(u"读写数据库文件 %1 时出错：没有读取该文件的权限").arg(file);
}

void TestRecordSource::whatCannotBeWrittenIsNamed()
{
    QFETCH(bool, cutOff);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, action);
    QFETCH(QString, message);

    // A folder that the other user can reach.
    const QString folder = m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
    const QString path = QDir(folder).filePath(QStringLiteral("toludatayinba.mdb"));
    if (cutOff)
        QVERIFY(copyCutOffSave(m_path, folder));
    else
        QVERIFY(QFile::copy(m_path, path));
    const QDir entries(folder, {}, QDir::Name, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList names = entries.entryList();
    for (const QString &name : names)
        QVERIFY(::chmod(QFile::encodeName(entries.filePath(name)).constData(), mode_t(fileMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
    const QByteArray before = fileBytes(m_path);

    QProcess driver;
    if (::geteuid() == 0) {
        driver.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        });
    }
    QStringList args{QStringLiteral("try"), path, QStringLiteral("hm"), action};
    if (action == QLatin1String("update"))
        args << remark << QStringLiteral("x");
    driver.start(QStringLiteral(TOLU_DRIVER), args);
    const bool finished = driver.waitForFinished();
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    for (const QString &name : names)
        QVERIFY(::chmod(QFile::encodeName(entries.filePath(name)).constData(), 0644) == 0);
    QVERIFY2(finished && driver.exitCode() != 126, "the record source could not be run as another user");
    QCOMPARE(
        QString::fromUtf8(driver.readAllStandardOutput()).trimmed(), QStringLiteral("error: ") + message);
    QCOMPARE(entries.entryList(), names);
    if (!cutOff)
        QCOMPARE(fileBytes(path), before);
    QVERIFY(QDir(folder).removeRecursively());
}

QTEST_GUILESS_MAIN(TestRecordSource)
#include "tst_recordsource.moc"
