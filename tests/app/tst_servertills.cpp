#include "auth/Form1.h"
#include "auth/Form3.h"
#include "auth/LoginPicture.h"
#include "cards/Form2.h"
#include "data/ServerConnection.h"
#include "data/ServerDatabase.h"
#include "digest/Module1.h"
#include "platform/DataFiles.h"
#include "support/Control.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QList<Message>)

namespace {

const QString title = QStringLiteral(u"Tolu提示");
const QStringList cardBoxes = {"Text1", "Text2", "Text3", "Text4", "Text5"};

// Names the server in the settings file of the till's data folder.
bool pointAtServer(TestSeams &seams, const QString &conninfo)
{
    QFile file(seams.appDir.filePath(serverSettingsFileName()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[server]\nconnection=" + conninfo.toUtf8() + "\n");
    return true;
}

// One till: its own seams and data folder, its card window over the server.
struct Till {
    TestSeams seams;
    QPointer<Form2> window;

    bool open(const QString &conninfo)
    {
        if (!pointAtServer(seams, conninfo))
            return false;
        window = new Form2(seams.seams());
        window->show();
        return QTest::qWaitForWindowActive(window);
    }
    QLineEdit *box(const QString &name) const { return ::control<QLineEdit>(window.data(), name); }
    QStringList shown() const
    {
        QStringList texts;
        for (const QString &name : cardBoxes)
            texts.append(box(name)->text());
        return texts;
    }
    void click(const char *name) const
    {
        QTest::mouseClick(::control<QPushButton>(window.data(), QLatin1String(name)), Qt::LeftButton);
    }
    void editMode() const
    {
        QTest::mouseClick(::control<QRadioButton>(window.data(), QStringLiteral("Option1")), Qt::LeftButton);
    }
    void type(const QString &boxName, const QString &text) const
    {
        QLineEdit *b = box(boxName);
        b->setFocus();
        QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(b, text);
    }
};

} // namespace

// The program with its cards on a database server: the start-up's choices,
// two tills on one card table, and a server that goes away while a till
// saves.
class TestServerTills : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void twoTillsShareTheCards();
    void serverLostWhileSaving();
    void passwordChangedOnTheServer();

private:
    std::unique_ptr<ScratchDatabase> m_server;
    QString m_conninfo;
};

void TestServerTills::initTestCase()
{
    m_server = std::make_unique<ScratchDatabase>();
    QVERIFY2(m_server->isValid(), "the private server did not start");
    m_conninfo = m_server->conninfo();
}

void TestServerTills::init()
{
    ServerPeer peer(m_conninfo);
    QVERIFY(peer.exec(QStringLiteral("DROP TABLE IF EXISTS dl, hm")));
}

void TestServerTills::cleanup() { deleteAllWindows(); }

void TestServerTills::startUp_data()
{
    QTest::addColumn<QString>("server"); // "ready", "empty", "foreign", "none"
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QList<Message>>("boxes"); // %1: the server's name
    QTest::addColumn<bool>("loginWorks");

    const Message ask = msg(QStringLiteral(u"数据库服务器 %1 上没有本程序的数据库 是否要创建新的数据库？"),
        title, MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes);
    const Message done = msg(QStringLiteral(u"创建完成，默认登录口令为 640273815"), title);
    using L = QList<MsgResult>;
    using M = QList<Message>;
    QTest::newRow("our tables") << "ready" << L{} << M{} << true;
    QTest::newRow("empty, yes") << "empty" << L{MsgResult::Yes, MsgResult::Ok} << M{ask, done} << true;
    QTest::newRow("empty, no") << "empty" << L{MsgResult::No} << M{ask} << false;
    QTest::newRow("tables of another program")
        << "foreign" << L{MsgResult::Ok}
        << M{msg(
               QStringLiteral(
                   u"数据库服务器 %1 上的表 hm 不是本程序的表（它的字段是 id integer、number text，"
                   u"应为 id bigint identity、积分卡号 text、用户名 text、开卡日期 text、备注 text、当前积分 "
                   u"text），本程序不使用它，也不改动它。"),
               title, MsgButtons::Ok, MsgIcon::Critical)}
        << false;
    QTest::newRow("no server there")
        << "none" << L{MsgResult::Ok}
        << M{msg(QStringLiteral(u"无法连接数据库服务器 本机/x：服务器没有运行，或者地址不对，或者网络不通。"),
               title, MsgButtons::Ok, MsgIcon::Critical)}
        << false;
}

void TestServerTills::startUp()
{
    QFETCH(QString, server);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QList<Message>, boxes);
    QFETCH(bool, loginWorks);

    ServerPeer peer(m_conninfo);
    if (server == QLatin1String("ready"))
        QCOMPARE(provisionServer(m_conninfo).kind, DataError::None);
    if (server == QLatin1String("foreign")) {
        QVERIFY(
            peer.exec(QStringLiteral("CREATE TABLE dl (id bigint GENERATED ALWAYS AS IDENTITY, ma text)")));
        QVERIFY(peer.exec(QStringLiteral("CREATE TABLE hm (id integer, number text)")));
    }
    TestSeams seams;
    QVERIFY(writeBytes(seams.appDir.filePath(pictureFileName()), loginPicture()));
    QVERIFY(pointAtServer(
        seams, server == QLatin1String("none") ? QStringLiteral("host=/nonexistent dbname=x") : m_conninfo));
    for (MsgResult answer : answers)
        seams.boxes.answer(answer);
    int cardWindowShown = 0;
    QPointer<Form1> form = new Form1(seams.seams(), [&] { ++cardWindowShown; });
    form->show();
    for (Message &m : boxes)
        if (m.text.contains(QLatin1String("%1")))
            m.text = m.text.arg(serverDisplayName(m_conninfo));
    QCOMPARE(seams.boxes.messages(), boxes);

    seams.boxes.clear();
    if (!loginWorks)
        seams.boxes.answer(MsgResult::Ok);
    ::control<QLineEdit>(form.data(), QStringLiteral("Text1"))->setText(QStringLiteral("640273815"));
    QTest::mouseClick(::control<QPushButton>(form.data(), QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(cardWindowShown, loginWorks ? 1 : 0);
    if (server == QLatin1String("foreign"))
        QCOMPARE(peer.value(QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                           "WHERE table_name = 'hm'"))
                     .toString(),
            QStringLiteral("2"));
    QVERIFY2(seams.boxes.problems().isEmpty(), qPrintable(seams.boxes.problems()));
    deleteAllWindows();
}

// Two tills on the same cards: each sees what the other stored when it
// next moves to the card, and two edits of different fields of one card
// both stay.
void TestServerTills::twoTillsShareTheCards()
{
    QCOMPARE(provisionServer(m_conninfo).kind, DataError::None);
    Till one, two;
    QVERIFY(one.open(m_conninfo));
    QVERIFY(two.open(m_conninfo));
    one.click("Command4"); // card 2
    two.click("Command4");
    QCOMPARE(one.shown().first(), QStringLiteral("2"));
    QCOMPARE(two.shown().first(), QStringLiteral("2"));

    one.editMode();
    one.type(QStringLiteral("Text5"), QStringLiteral("555"));
    two.editMode();
    two.type(QStringLiteral("Text2"), QStringLiteral("Zhao"));
    one.click("Command4"); // stores the balance, on to card 3
    two.click("Command4"); // stores the holder, on to card 3
    one.click("Command5"); // back to card 2: both edits
    QCOMPARE(one.shown(), (QStringList{"2", "Zhao", "2010年09月25日 13时12分46秒", "小明", "555"}));

    // A card added on one till is there for the other's next move.
    one.click("Command7");
    one.type(QStringLiteral("Text1"), QStringLiteral("5"));
    one.type(QStringLiteral("Text5"), QStringLiteral("50"));
    one.click("Command4"); // stores it
    two.click("Command3"); // last
    QCOMPARE(two.shown().first(), QStringLiteral("5"));
    QVERIFY(one.seams.boxes.problems().isEmpty());
    QVERIFY(two.seams.boxes.problems().isEmpty());
    const QList<QVariantList> stored = ServerPeer(m_conninfo).cards();
    QCOMPARE(stored.size(), 5);

    // Leaving the card window makes no daily backup of a file: the cards
    // are on the server, and a file that lies in the data folder from the
    // time before is not them.
    QVERIFY(writeTemplateFile(one.seams.appDir.filePath(databaseFileName())));
    one.window->close();
    QVERIFY(one.seams.boxes.shown.isEmpty());
    QVERIFY(!QFileInfo::exists(one.seams.appDir.filePath(QStringLiteral("backups"))));
    QCOMPARE(stored.at(1).at(1).toString(), QStringLiteral("Zhao"));
    QCOMPARE(stored.at(1).at(4).toString(), QStringLiteral("555"));
}

// The server goes away while a till saves: the user is told, the typed text
// stays on screen and the card stays current; once the server is back, the
// same move stores it.
void TestServerTills::serverLostWhileSaving()
{
    PrivateServer server;
    QVERIFY(server.started());
    QCOMPARE(provisionServer(server.conninfo()).kind, DataError::None);
    Till till;
    QVERIFY(till.open(server.conninfo()));
    till.click("Command4");
    till.editMode();
    till.type(QStringLiteral("Text5"), QStringLiteral("888"));

    QVERIFY(server.stop());
    till.seams.boxes.answer(MsgResult::Ok);
    till.click("Command4");
    QCOMPARE(till.seams.boxes.shown.size(), 1);
    const QString told = till.seams.boxes.shown.first().message.text;
    QVERIFY2(told.contains(QStringLiteral(u"数据库服务器")), qPrintable(told));
    QCOMPARE(till.shown().first(), QStringLiteral("2"));
    QCOMPARE(till.shown().last(), QStringLiteral("888"));

    QVERIFY(server.restart());
    till.seams.boxes.clear();
    till.click("Command4");
    QVERIFY2(till.seams.boxes.shown.isEmpty(), qPrintable(till.seams.boxes.problems()));
    QCOMPARE(till.shown().first(), QStringLiteral("3"));
    QCOMPARE(ServerPeer(server.conninfo()).cards().at(1).at(4).toString(), QStringLiteral("888"));
}

// The change-password window writes the new digest into the server's login
// row, and the next login on any till takes the new password.
void TestServerTills::passwordChangedOnTheServer()
{
    QCOMPARE(provisionServer(m_conninfo).kind, DataError::None);
    TestSeams seams;
    QVERIFY(pointAtServer(seams, m_conninfo));
    QPointer<Form3> form = new Form3(seams.seams());
    form->show();
    ::control<QLineEdit>(form.data(), QStringLiteral("Text1"))->setText(QStringLiteral("640273815"));
    ::control<QLineEdit>(form.data(), QStringLiteral("Text2"))->setText(QStringLiteral("new"));
    ::control<QLineEdit>(form.data(), QStringLiteral("Text3"))->setText(QStringLiteral("new"));
    seams.boxes.answer(MsgResult::Ok);
    QTest::mouseClick(::control<QPushButton>(form.data(), QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(seams.boxes.shown.size(), 1);
    QCOMPARE(ServerPeer(m_conninfo).value(QStringLiteral("SELECT ma FROM dl ORDER BY id LIMIT 1")).toString(),
        saltedPasswordDigest(QStringLiteral("new")));
    deleteAllWindows();

    TestSeams other;
    QVERIFY(writeBytes(other.appDir.filePath(pictureFileName()), loginPicture()));
    QVERIFY(pointAtServer(other, m_conninfo));
    int cardWindowShown = 0;
    QPointer<Form1> login = new Form1(other.seams(), [&] { ++cardWindowShown; });
    login->show();
    ::control<QLineEdit>(login.data(), QStringLiteral("Text1"))->setText(QStringLiteral("new"));
    QTest::mouseClick(::control<QPushButton>(login.data(), QStringLiteral("Command1")), Qt::LeftButton);
    QCOMPARE(cardWindowShown, 1);
    QVERIFY2(other.boxes.problems().isEmpty(), qPrintable(other.boxes.problems()));
}

QTEST_MAIN(TestServerTills)
#include "tst_servertills.moc"
