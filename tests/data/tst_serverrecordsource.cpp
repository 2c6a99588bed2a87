/*
 * Tests ServerRecordSource and the server helpers provisionServer, inspectServer and
 * copyFileToServer against a scratch PostgreSQL server that initTestCase starts once. Before every
 * test, init drops the tables and provisions them again, so each test starts from the same four
 * provisioned cards. ServerPeer reads and writes the server directly to check what was really
 * stored, and Peer does the same for a database file. Two ServerRecordSource objects on one table
 * act as two tills. The connection-fault tests start their own PrivateServer, so stopping or
 * freezing a server never disturbs the shared one.
 */
#include "data/ServerConnection.h"
#include "data/ServerDatabase.h"
#include "data/ServerRecordSource.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

#include <csignal>

#include <memory>

namespace {
// Column names of the card table, used as field keys for update, insert, value and findFirst.
const QString cardNo = QStringLiteral("积分卡号");
const QString holder = QStringLiteral("用户名");
const QString remark = QStringLiteral("备注");
const QString balance = QStringLiteral("当前积分");

// Opens the table hm on the given server. On failure it logs the source's error message, so the
// QVERIFY that fails shows the reason.
bool openCards(ServerRecordSource &rs, const QString &conninfo)
{
    if (rs.open(conninfo, QStringLiteral("hm")))
        return true;
    qWarning("%s", qPrintable(rs.error().message()));
    return false;
}

} // namespace

// What only the server engine has: several tills on one table, the set-up
// of a server, copying a file to it, and the faults of a connection.
class TestServerRecordSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void lookupIsAnIndexSearch();
    void twoTillsSeeEachOthersStoredChanges();
    void tillsEditingOneCard_data();
    void tillsEditingOneCard();
    void cardDeletedByAnotherTill();
    void setUpAnEmptyServer();
    void foreignTablesAreLeftAlone_data();
    void foreignTablesAreLeftAlone();
    void copyFileToServer();
    void copyRefusesAServerThatHasCards();
    void copyIsAllOrNothing();
    void connectionFailures_data();
    void connectionFailures();
    void connectionLostMidSave();
    void serverRestartedWhileIdle();
    void tableChangedUnderTheProgram();
    void serverThatStopsAnsweringIsGivenUp();

private:
    // Owned for the whole test case; every test that does not start its own PrivateServer connects
    // through m_conninfo.
    std::unique_ptr<ScratchDatabase> m_server;
    QString m_conninfo;
};

void TestServerRecordSource::initTestCase()
{
    m_server = std::make_unique<ScratchDatabase>();
    QVERIFY2(m_server->isValid(), "the private server did not start");
    m_conninfo = m_server->conninfo();
}

void TestServerRecordSource::init()
{
    ServerPeer peer(m_conninfo);
    // IF EXISTS lets this pass after tests that already dropped tables; provisioning afterwards
    // gives every test the same starting rows.
    QVERIFY(peer.exec(QStringLiteral("DROP TABLE IF EXISTS dl, hm, other")));
    const DataError error = provisionServer(m_conninfo);
    QVERIFY2(!error.isError(), qPrintable(error.message()));
}

void TestServerRecordSource::lookupIsAnIndexSearch()
{
    ServerPeer peer(m_conninfo);
    // Fifty thousand rows, together with the ANALYZE that follows, give the planner statistics
    // that favour the index; on a small, unanalysed table a sequential scan could win and the plan
    // check would be meaningless.
    QVERIFY(peer.exec(QStringLiteral("INSERT INTO hm (积分卡号, 用户名) SELECT 'C' || i, 'h' || i "
                                     "FROM generate_series(1, 50000) i")));
    QVERIFY(peer.exec(QStringLiteral("ANALYZE hm")));
    ServerRecordSource rs;
    QVERIFY(openCards(rs, m_conninfo));
    // findPlan returns the server's plan lines for a lookup on cardNo; the checks require the
    // index hm_card_number_nocase and no sequential scan.
    const QString plan = rs.findPlan(cardNo).join(QLatin1Char('\n'));
    QVERIFY2(plan.contains(QStringLiteral("hm_card_number_nocase")), qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("Seq Scan")), qPrintable(plan));
    bool found = false;
    // The lowercase "c49999" finds the row stored as "C49999", so the lookup ignores case.
    QVERIFY(rs.findFirst(cardNo, QStringLiteral("c49999"), &found) && found);
    QCOMPARE(rs.value(holder).toString(), QStringLiteral("h49999"));
}

void TestServerRecordSource::twoTillsSeeEachOthersStoredChanges()
{
    ServerRecordSource till1, till2;
    QVERIFY(openCards(till1, m_conninfo));
    QVERIFY(openCards(till2, m_conninfo));
    // till1 moves from card 1 to card 2, stores balance 77 there, then adds card 5.
    QVERIFY(till1.moveNext()); // card 2
    QVERIFY(till1.update({{balance, QStringLiteral("77")}}));
    QVERIFY(till1.insert({{cardNo, QStringLiteral("5")}, {balance, QStringLiteral("1")}}));

    // till2 stood on card 1; its next moves read what till1 stored.
    QVERIFY(till2.moveNext());
    // till2 was opened before till1's changes and was never reopened, so this value shows the move
    // read the row again from the server.
    QCOMPARE(till2.value(balance).toString(), QStringLiteral("77"));
    QVERIFY(till2.moveLast());
    // The new card "5" comes after card 4, so moveLast lands on it.
    QCOMPARE(till2.value(cardNo).toString(), QStringLiteral("5"));
    bool found = false;
    QVERIFY(till2.findFirst(cardNo, QStringLiteral("5"), &found) && found);
}

void TestServerRecordSource::tillsEditingOneCard_data()
{
    QTest::addColumn<QString>("field1");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QVariantList>("stored"); // the card afterwards: holder, remark, balance

    // Each save writes only the fields it is given, so till2's save does not overwrite till1's
    // holder with its own older copy of it.
    QTest::newRow("different fields: both stay")
        << holder << balance
        << QVariantList{QStringLiteral("till1"), QStringLiteral("小明"), QStringLiteral("till2")};
    // Both tills write the balance; there is no conflict error, and the value saved second is what
    // remains.
    QTest::newRow("the same field: the later save stays")
        << balance << balance
        << QVariantList{QStringLiteral("小明"), QStringLiteral("小明"), QStringLiteral("till2")};
}

void TestServerRecordSource::tillsEditingOneCard()
{
    QFETCH(QString, field1);
    QFETCH(QString, field2);
    QFETCH(QVariantList, stored);

    ServerRecordSource till1, till2;
    QVERIFY(openCards(till1, m_conninfo) && till1.moveNext());
    QVERIFY(openCards(till2, m_conninfo) && till2.moveNext());
    QVERIFY(till1.update({{field1, QStringLiteral("till1")}}));
    QVERIFY(till2.update({{field2, QStringLiteral("till2")}}));
    ServerPeer peer(m_conninfo);
    // Index 1 is the second card, the one both tills stood on; indexes 1, 3 and 4 are the holder,
    // remark and balance fields named in the _data column comment.
    const QVariantList card = peer.cards().at(1);
    QCOMPARE((QVariantList{card.at(1), card.at(3), card.at(4)}), stored);
    // The till that saved last shows the card as stored.
    QCOMPARE(till2.value(holder), stored.at(0));
}

void TestServerRecordSource::cardDeletedByAnotherTill()
{
    ServerRecordSource till1, till2;
    QVERIFY(openCards(till1, m_conninfo) && till1.moveNext());
    QVERIFY(openCards(till2, m_conninfo) && till2.moveNext());
    // Removes card 2 while till2 is still standing on it.
    QVERIFY(till1.deleteCurrent());

    // The update reports RowGone instead of succeeding, even though it matched no row.
    QVERIFY(!till2.update({{remark, QStringLiteral("x")}}));
    QCOMPARE(till2.error().kind, DataError::RowGone);
    QCOMPARE(till2.error().message(), QStringLiteral(u"无法保存：这条记录已被其他程序删除。"));
    // Nothing was stored anywhere, and the next move goes on from the gap.
    QCOMPARE(ServerPeer(m_conninfo).cards().size(), 3);
    QVERIFY(till2.moveNext());
    // From the deleted card 2, the next move reaches card 3.
    QCOMPARE(till2.value(cardNo).toString(), QStringLiteral("3"));
}

void TestServerRecordSource::setUpAnEmptyServer()
{
    ServerPeer peer(m_conninfo);
    // With both tables gone, inspectServer must report Empty, and after provisioning, Ready.
    QVERIFY(peer.exec(QStringLiteral("DROP TABLE dl, hm")));
    QCOMPARE(inspectServer(m_conninfo).kind, ServerState::Empty);
    QCOMPARE(provisionServer(m_conninfo).kind, DataError::None);
    QCOMPARE(inspectServer(m_conninfo).kind, ServerState::Ready);
    // Once more (another till that started at the same time): nothing doubles.
    QCOMPARE(provisionServer(m_conninfo).kind, DataError::None);

    // The same rows and default password digest as a new file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.mdb"));
    // writeTemplateFile writes a new file; its cards and its dl rows must equal what provisioning
    // put on the server. The server orders dl by id, the file by rowid.
    QVERIFY(writeTemplateFile(path));
    Peer file(path);
    QCOMPARE(peer.cards(), file.cards());
    QCOMPARE(peer.query(QStringLiteral("SELECT ma FROM dl ORDER BY id")),
        file.query(QStringLiteral("SELECT ma FROM dl ORDER BY rowid")));
}

void TestServerRecordSource::foreignTablesAreLeftAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("table");

    // Each row holds statements separated by "; ", applied after provisioning, and the table the
    // error must name.
    QTest::newRow("a card table of another program")
        << "DROP TABLE hm; CREATE TABLE hm (number text, points integer)"
        << "hm";
    QTest::newRow("no identity column") << "ALTER TABLE dl DROP COLUMN id"
                                        << "dl";
    QTest::newRow("a column missing") << "ALTER TABLE hm DROP COLUMN 备注"
                                      << "hm";
    QTest::newRow("the login table missing") << "DROP TABLE dl"
                                             << "dl";
}

void TestServerRecordSource::foreignTablesAreLeftAlone()
{
    QFETCH(QString, change);
    QFETCH(QString, table);

    ServerPeer peer(m_conninfo);
    // The statements are split so that each exec runs exactly one of them.
    for (const QString &statement : change.split(QStringLiteral("; ")))
        QVERIFY(peer.exec(statement));
    // Lists every public column in order, as a fingerprint of the schema; the final comparison
    // proves that neither provisionServer nor the copy changed anything.
    const QVariant before
        = peer.value(QStringLiteral("SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY "
                                    "table_name, ordinal_position) FROM information_schema.columns "
                                    "WHERE table_schema = 'public'"));
    const ServerState state = inspectServer(m_conninfo);
    QCOMPARE(state.kind, ServerState::Differs);
    QCOMPARE(state.error.table, table);
    QVERIFY2(
        state.error.message().contains(QStringLiteral(u"不是本程序的表")), qPrintable(state.error.message()));
    QVERIFY(provisionServer(m_conninfo).isError());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.mdb"));
    QVERIFY(writeTemplateFile(path));
    // The leading :: reaches the free function, which the test slot of the same name hides inside
    // the class.
    QVERIFY(!::copyFileToServer(path, m_conninfo).ok);
    QCOMPARE(peer.value(QStringLiteral("SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY "
                                       "table_name, ordinal_position) FROM information_schema.columns "
                                       "WHERE table_schema = 'public'")),
        before);
}

void TestServerRecordSource::copyFileToServer()
{
    ServerPeer peer(m_conninfo);
    QVERIFY(peer.exec(QStringLiteral("DROP TABLE dl, hm")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("toludatayinba.mdb"));
    QVERIFY(writeTemplateFile(path));
    {
        // The braces end the Peer before copyFileToServer reads the file.
        Peer file(path);
        // Texts that COPY's format gives a meaning, Null, a deleted row.
        QVERIFY(
            file.exec(QStringLiteral("INSERT INTO hm VALUES ('a\tb', 'x\\N', 'line\nnext', NULL, '\\\\')")));
        // The template's four cards plus the two inserted here, minus the deleted card 3, give the
        // 5 cards the copy must report.
        QVERIFY(file.exec(QStringLiteral("INSERT INTO hm (积分卡号, 当前积分) VALUES ('7', '7')")));
        QVERIFY(file.exec(QStringLiteral("DELETE FROM hm WHERE 积分卡号 = '3'")));
        QVERIFY(file.exec(QStringLiteral("UPDATE dl SET ma = 'ABC'")));
    }
    // Taken after the edits, so the later comparison proves the copy only read the file.
    const QByteArray changed = fileBytes(path);
    QList<qint64> progress;
    const ServerCopyResult result
        = ::copyFileToServer(path, m_conninfo, [&](qint64 done, qint64) { progress.append(done); });
    QVERIFY2(result.ok, qPrintable(result.message()));
    QCOMPARE(result.cards, 5);
    QCOMPARE(result.logins, 1);
    QCOMPARE(result.message(), QStringLiteral(u"已复制 5 张卡片和 1 个登录口令到数据库服务器。"));
    // value() gives 0 on an empty list, so this also fails if progress was never reported; the
    // last report must equal the 5 copied cards.
    QCOMPARE(progress.value(progress.size() - 1), 5);
    QCOMPARE(peer.cards(), Peer(path).cards());
    QCOMPARE(peer.value(QStringLiteral("SELECT ma FROM dl")).toString(), QStringLiteral("ABC"));
    QCOMPARE(fileBytes(path), changed); // only read

    // The copied table is the program's: a record source works on it.
    ServerRecordSource rs;
    QVERIFY(openCards(rs, m_conninfo));
    QVERIFY(rs.moveLast());
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("7"));
}

void TestServerRecordSource::copyRefusesAServerThatHasCards()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("toludatayinba.mdb"));
    QVERIFY(writeTemplateFile(path));
    ServerPeer peer(m_conninfo);
    // One card remains. The copy must refuse a server that is not empty, name the counts it found,
    // and leave that card in place.
    QVERIFY(peer.exec(QStringLiteral("DELETE FROM hm WHERE 积分卡号 <> '1'")));
    const ServerCopyResult result = ::copyFileToServer(path, m_conninfo);
    QVERIFY(!result.ok);
    QCOMPARE(result.message(),
        QStringLiteral(u"没有复制：服务器上已经有 1 张卡片和 1 个登录口令，只能复制到空的数据库中。"));
    QCOMPARE(peer.cards().size(), 1);

    // A file that is no database of ours: nothing reaches the server.
    QVERIFY(peer.exec(QStringLiteral("DROP TABLE dl, hm")));
    // A file that is not a database: the server must still report Empty afterwards, so not even
    // tables were created.
    QVERIFY(writeBytes(path, QByteArray("not a database at all")));
    QVERIFY(!::copyFileToServer(path, m_conninfo).ok);
    QCOMPARE(inspectServer(m_conninfo).kind, ServerState::Empty);
}

// A card the server's rules refuse, after good ones (a file whose tables
// carry no rules, as another program could write it): nothing at all
// reaches the server, and the message names the field and the rule.
void TestServerRecordSource::copyIsAllOrNothing()
{
    ServerPeer peer(m_conninfo);
    QVERIFY(peer.exec(QStringLiteral("DROP TABLE dl, hm")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("toludatayinba.mdb"));
    // Starts from an empty file, so the tables here are created with plain TEXT columns and no
    // rules of their own.
    QVERIFY(writeBytes(path, QByteArray()));
    {
        Peer file(path);
        QVERIFY(file.exec(QStringLiteral("CREATE TABLE dl (ma TEXT)")));
        QVERIFY(file.exec(QStringLiteral(
            "CREATE TABLE hm (积分卡号 TEXT, 用户名 TEXT, 开卡日期 TEXT, 备注 TEXT, 当前积分 TEXT)")));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO dl VALUES ('D')")));
        // Cards "0", "1" and "2" are valid; card "9" with an empty balance follows and is refused
        // by the server's rules. Empty afterwards means the three earlier cards and the tables
        // were not kept either.
        for (int i = 0; i < 3; ++i)
            QVERIFY(file.exec(
                QStringLiteral("INSERT INTO hm VALUES (?, 'h', 'd', 'r', '1')"), {QString::number(i)}));
        QVERIFY(file.exec(QStringLiteral("INSERT INTO hm VALUES ('9', 'h', 'd', 'r', '')")));
    }
    const ServerCopyResult result = ::copyFileToServer(path, m_conninfo);
    QVERIFY(!result.ok);
    QCOMPARE(result.message(), QStringLiteral(u"没有复制：无法保存：“当前积分”不能为空。"));
    QCOMPARE(inspectServer(m_conninfo).kind, ServerState::Empty);
}

void TestServerRecordSource::connectionFailures_data()
{
    QTest::addColumn<QString>("conninfo"); // %1: the private server's socket folder
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    // The socket folder does not exist, so no server can be reached at all.
    QTest::newRow("no server in that folder")
        << "host=/nonexistent-folder dbname=x" << int(DataError::ServerUnreachable)
        << QStringLiteral(u"无法连接数据库服务器 本机/x：服务器没有运行，或者地址不对，或者网络不通。");
    QTest::newRow("wrong password") << "%1 user=till password=wrong" << int(DataError::LoginRefused)
                                    << QStringLiteral(u"数据库服务器 本机/till 拒绝登录：用户名或密码不对"
                                                      u"（密码放在 .pgpass 文件或 PGPASSWORD 环境变量中）。");
    // An empty password with PGPASSWORD also empty must be refused as a login, not reported as an
    // unreachable server.
    QTest::newRow("no password given")
        << "%1 user=till password=" << int(DataError::LoginRefused)
        << QStringLiteral(u"数据库服务器 本机/till 拒绝登录：用户名或密码不对"
                          u"（密码放在 .pgpass 文件或 PGPASSWORD 环境变量中）。");
    // The correct password logs in; the test handles this row separately.
    QTest::newRow("right password") << "%1 user=till password=secret" << int(DataError::None) << "";
}

void TestServerRecordSource::connectionFailures()
{
    QFETCH(QString, conninfo);
    QFETCH(int, kind);
    QFETCH(QString, message);

    ServerPeer peer(m_conninfo);
    // These drops are unchecked because the role and database may not exist yet; recreating them
    // gives each row a fresh role till with password secret.
    peer.exec(QStringLiteral("DROP DATABASE IF EXISTS till"));
    peer.exec(QStringLiteral("DROP ROLE IF EXISTS till"));
    QVERIFY(peer.exec(QStringLiteral("CREATE ROLE till LOGIN PASSWORD 'secret'")));
    QVERIFY(peer.exec(QStringLiteral("CREATE DATABASE till OWNER till")));
    // Keeps the text before the first space, the part of the shared server's conninfo that the
    // rows substitute for %1.
    QString host = testServerConninfo();
    host = host.left(host.indexOf(QLatin1Char(' ')));
    // Empties PGPASSWORD so an inherited value cannot supply the password the row is testing.
    qputenv("PGPASSWORD", "");
    ServerRecordSource rs;
    QElapsedTimer clock;
    clock.start();
    const bool opened = rs.open(
        conninfo.contains(QLatin1String("%1")) ? conninfo.arg(host) : conninfo, QStringLiteral("hm"));
    // Each case must finish within the connect timeout plus two seconds of slack, so no row waits
    // on a retry.
    QVERIFY(clock.elapsed() < ServerConnection::connectTimeoutS * 1000 + 2000);
    // Login succeeded, but the new till database has no table hm, so open still fails with
    // MissingTable.
    if (kind == DataError::None) {
        // Logged in; the empty database has no card table yet.
        QVERIFY(!opened);
        QCOMPARE(int(rs.error().kind), int(DataError::MissingTable));
    } else {
        QVERIFY(!opened);
        QCOMPARE(int(rs.error().kind), kind);
        QCOMPARE(rs.error().message(), message);
    }
    // Cleans up so the next data row, and later tests, start without the till role and database.
    peer.exec(QStringLiteral("DROP DATABASE till"));
    peer.exec(QStringLiteral("DROP ROLE till"));
}

// The server goes away while a till saves: the save says so, nothing is
// half-stored, and once the server is back the same save goes through on a
// new connection from the same card.
void TestServerRecordSource::connectionLostMidSave()
{
    // A private server, so stopping and restarting it does not affect the shared one.
    PrivateServer server;
    QVERIFY(server.started());
    const QString conninfo = server.conninfo();
    QCOMPARE(provisionServer(conninfo).kind, DataError::None);
    ServerRecordSource rs;
    QVERIFY(openCards(rs, conninfo));
    QVERIFY(rs.moveNext());

    QVERIFY(server.stop());
    QElapsedTimer clock;
    clock.start();
    // The failure must come within the reply timeout. Either kind is accepted, since losing the
    // server can be detected while sending or while connecting again.
    QVERIFY(!rs.update({{holder, QStringLiteral("新")}, {balance, QStringLiteral("9")}}));
    QVERIFY(clock.elapsed() < ServerConnection::replyTimeoutS * 1000);
    QVERIFY2(rs.error().kind == DataError::ConnectionLost || rs.error().kind == DataError::ServerUnreachable,
        qPrintable(rs.error().message()));
    QVERIFY(rs.error().message().contains(QStringLiteral(u"数据库服务器")));
    // Still on the card, showing what was stored.
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("2"));
    // With the server still down, a move fails as ServerUnreachable.
    QVERIFY(!rs.moveNext());
    QCOMPARE(rs.error().kind, DataError::ServerUnreachable);

    QVERIFY(server.restart());
    {
        // Card 2 still has its old holder and balance of -100: nothing of the failed save was
        // stored.
        ServerPeer peer(conninfo);
        const QVariantList card = peer.cards().at(1);
        QCOMPARE(card.at(1).toString(), QStringLiteral("小明"));
        QCOMPARE(card.at(4).toString(), QStringLiteral("-100"));
    }
    // The same update, retried on the same source without reopening it, goes through once the
    // server is back. The following move reaches card 3, so the position was kept.
    QVERIFY2(rs.update({{holder, QStringLiteral("新")}, {balance, QStringLiteral("9")}}),
        qPrintable(rs.error().message()));
    ServerPeer peer(conninfo);
    QCOMPARE(peer.cards().at(1).at(4).toString(), QStringLiteral("9"));
    QVERIFY(rs.moveNext());
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("3"));
}

// The server restarted while the till stood on a card: the next move reads
// on a new connection without troubling the user.
void TestServerRecordSource::serverRestartedWhileIdle()
{
    PrivateServer server;
    QVERIFY(server.started());
    const QString conninfo = server.conninfo();
    QCOMPARE(provisionServer(conninfo).kind, DataError::None);
    ServerRecordSource rs;
    QVERIFY(openCards(rs, conninfo));
    // Stopping and restarting before any move drops the source's connection without it knowing.
    QVERIFY(server.stop());
    QVERIFY(server.restart());
    // The move reconnects on its own and reaches card 2 without reporting an error.
    QVERIFY2(rs.moveNext(), qPrintable(rs.error().message()));
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("2"));
    bool found = false;
    QVERIFY(rs.findFirst(cardNo, QStringLiteral("4"), &found) && found);
}

void TestServerRecordSource::tableChangedUnderTheProgram()
{
    ServerRecordSource rs;
    QVERIFY(openCards(rs, m_conninfo));
    QVERIFY(rs.moveNext());
    ServerPeer peer(m_conninfo);
    // Drops the remark column behind the source's back.
    QVERIFY(peer.exec(QStringLiteral("ALTER TABLE hm DROP COLUMN 备注")));
    // Both the save and the next move fail with TableChanged, and the row count stays at the
    // provisioned 4.
    QVERIFY(!rs.update({{remark, QStringLiteral("x")}}));
    QCOMPARE(rs.error().kind, DataError::TableChanged);
    QVERIFY(!rs.moveNext());
    QCOMPARE(rs.error().kind, DataError::TableChanged);
    QVERIFY2(
        rs.error().message().contains(QStringLiteral(u"结构被改变了")), qPrintable(rs.error().message()));
    QCOMPARE(peer.value(QStringLiteral("SELECT count(*) FROM hm")).toString(), QStringLiteral("4"));
}

// A server that takes the statement and never answers (its process
// stopped, a network that drops everything): the till gives up after its
// time limit instead of hanging, and the next operation connects afresh.
void TestServerRecordSource::serverThatStopsAnsweringIsGivenUp()
{
    ServerRecordSource rs;
    QVERIFY(openCards(rs, m_conninfo));
    // A short reply timeout keeps the test quick; the message must state it as "1 秒".
    rs.connection().setReplyTimeoutMs(1000);
    // PQbackendPID gives the process of the server that serves this connection; SIGSTOP freezes
    // it, so the statement is taken but never answered. kill can reach that process only because
    // it runs locally.
    const int backend = PQbackendPID(rs.connection().handle());
    QVERIFY(backend > 0);
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    const bool moved = rs.moveNext();
    const qint64 waited = clock.elapsed();
    ::kill(backend, SIGCONT);
    QVERIFY(!moved);
    QCOMPARE(rs.error().kind, DataError::Timeout);
    // The wait must reach the one-second limit but stay well below five seconds.
    QVERIFY2(waited >= 1000 && waited < 5000, qPrintable(QString::number(waited)));
    QVERIFY2(rs.error().message().contains(QStringLiteral(u"在 1 秒内没有答复")),
        qPrintable(rs.error().message()));
    // The failed move leaves the source on card 1, and the next move connects again and reaches
    // card 2.
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("1"));
    QVERIFY2(rs.moveNext(), qPrintable(rs.error().message()));
    QCOMPARE(rs.value(cardNo).toString(), QStringLiteral("2"));
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestServerRecordSource)
#include "tst_serverrecordsource.moc"
