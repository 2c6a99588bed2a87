/*
 * Points the PostgreSQL client loader at a library file name that is not installed, then checks
 * that opening a table, inspecting a server and provisioning one each fail with a
 * ServerUnreachable error. The error message names the server the way serverDisplayName renders
 * the connection string, and names the missing library file. initTestCase must run first, since
 * every row relies on libPq() coming back empty.
 */
#include "data/LibPq.h"
#include "data/ServerConnection.h"
#include "data/ServerDatabase.h"
#include "data/ServerRecordSource.h"

#include <QTest>

// The program on a computer without the PostgreSQL client library: a file
// start never needs it, and every way into a server says which package is
// missing, naming the server as written, instead of crashing.
class TestNoLibPq : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void serverWithoutLibPq_data();
    void serverWithoutLibPq();
};

namespace {
const char *const missingLibrary = "libpq-not-installed.so.5";

enum Operation { OpenTable, Inspect, Provision };
}

void TestNoLibPq::initTestCase()
{
    // The file name is set before libPq() is asked, and the check below stops the run early if a
    // library is found anyway.
    setLibPqFileName(missingLibrary);
    QVERIFY(!libPq());
}

void TestNoLibPq::serverWithoutLibPq_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("server"); // as the message names it

    QTest::newRow("open, URL") << int(OpenTable) << "postgresql://till@shop.example:5433/cards"
                               << "shop.example/cards";
    // With no database in the URL, the expected name uses the user, till, in its place.
    QTest::newRow("open, URL without a database") << int(OpenTable) << "postgresql://till@shop.example"
                                                  << "shop.example/till";
    QTest::newRow("open, pairs with a quoted name")
        << int(OpenTable) << "host=10.0.0.5 dbname='shop cards' user=till"
        << "10.0.0.5/shop cards";
    // A host that is a folder path is shown as the fixed word in the expected string, not as the
    // path.
    QTest::newRow("open, socket folder")
        << int(OpenTable) << "host=/var/run/postgresql dbname=cards" << QStringLiteral(u"本机/cards");
    QTest::newRow("inspect") << int(Inspect) << "host=db dbname=cards"
                             << "db/cards";
    QTest::newRow("set up") << int(Provision) << "host=db dbname=cards"
                            << "db/cards";
}

void TestNoLibPq::serverWithoutLibPq()
{
    QFETCH(int, operation);
    QFETCH(QString, conninfo);
    QFETCH(QString, server);

    DataError error;
    switch (operation) {
    case OpenTable: {
        ServerRecordSource rs;
        QVERIFY(!rs.open(conninfo, QStringLiteral("hm")));
        QVERIFY(!rs.isOpen());
        error = rs.error();
        break;
    }
    case Inspect: {
        const ServerState state = inspectServer(conninfo);
        QCOMPARE(state.kind, ServerState::Failed);
        error = state.error;
        break;
    }
    case Provision: error = provisionServer(conninfo); break;
    }
    QCOMPARE(error.kind, DataError::ServerUnreachable);
    QCOMPARE(error.message(),
        QStringLiteral(u"无法连接数据库服务器 %1：找不到 PostgreSQL 客户端库 %2，请安装软件包 libpq5。")
            .arg(server, QLatin1String(missingLibrary)));
    // Checked on its own as well, so the name in the message and the name shown elsewhere agree.
    QCOMPARE(serverDisplayName(conninfo), server);
}

QTEST_GUILESS_MAIN(TestNoLibPq)
#include "tst_nolibpq.moc"
