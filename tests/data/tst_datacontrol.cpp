/*
 * Tests the data control the way the windows use it. Before each test function, and before each
 * data row, init writes the template into a fresh temporary folder. CardWindow then binds five
 * line edits to the card table and drives moves, AddNew, Delete, FindFirst and Update. Each result
 * is checked three ways: in the boxes, in the file through an independent Peer connection, and in
 * the messages recorded by FakeMessageBoxes. A test that expects a message queues the answer with
 * m_boxes.answer before the call that shows it. cleanup fails any test for which the fake reports
 * problems.
 */
#include "data/DataControl.h"
#include "data/TemplateDatabase.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The order matches the Box enum and the order in which CardWindow binds, so boxes[i] shows
// cardColumns[i]. It is also the column order of Peer::cards(), which lets rows and box texts be
// compared index by index.
const QStringList cardColumns = {"积分卡号", "用户名", "开卡日期", "备注", "当前积分"};
enum Box { CardNo, Holder, Opened, Remark, Balance };

// A data window in miniature: five boxes bound to the card table's columns.
struct CardWindow {
    // Binding happens in column order, and then the database and table are set. Nothing is opened
    // here: each test calls refresh() itself. The parameter boxes hides the member, hence
    // this->boxes.
    explicit CardWindow(FakeMessageBoxes &boxes, const QString &path, const QString &table = "hm")
        : control(boxes, &owner)
    {
        for (const QString &column : cardColumns) {
            auto *box = new QLineEdit(&owner);
            control.bind(box, column);
            this->boxes.append(box);
        }
        control.setDatabaseName(path);
        control.setRecordSource(table);
    }

    // Box texts in Box order, for comparing with card(n) or noCard.
    QStringList texts() const
    {
        QStringList out;
        for (const QLineEdit *box : boxes)
            out.append(box->text());
        return out;
    }

    // Declaration order matters here. owner is built before control, which receives &owner in the
    // initializer list. control is destroyed before owner, and the line edits (children of owner)
    // are deleted together with owner.
    QWidget owner;
    QList<QLineEdit *> boxes;
    DataControl control;
};

// The expected record of an error report: the program's title, a single Ok button and the critical
// icon. It is compared with m_boxes.messages().
Message critical(const QString &text) { return msg(text, toluTitle(), MsgButtons::Ok, MsgIcon::Critical); }

// The texts the boxes should show for the template's cards, in rowid order. n counts from 1 and
// must be 1 to 4: card(1) is the first row.
QStringList card(int n)
{
    static const QStringList cards[] = {
        {"1", "Tolu", "2010年09月25日 12时58分26秒", "1", "100"},
        {"2", "小明", "2010年09月25日 13时12分46秒", "小明", "-100"},
        {"3", "无", "2010年09月25日 13时11分00秒", "无", "122"},
        {"4", "4", "2010年09月25日 13时16分20秒", "4", "4"},
    };
    return cards[n - 1];
}

// All five boxes empty, as shown past either end, on an empty table or on a fresh new row.
const QStringList noCard = {"", "", "", "", ""};

} // namespace

// The data control as the windows use it: bound boxes, save on move, and
// every failure reported once in Chinese without losing what was typed.
class TestDataControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void boxesFollowTheMoves_data();
    void boxesFollowTheMoves();
    void noDatabaseDoesNothing();
    void editOfACardDeletedElsewhere();
    void unusableFileIsReportedOnceAndLeftAlone_data();
    void unusableFileIsReportedOnceAndLeftAlone();
    void saveOnMoveWritesOnlyChangedBoxes();
    void findSavesFirstAndKeepsRowWithoutMatch();
    void newRowIsStoredByTheNextMove();
    void untouchedNewRowIsNotStored();
    void refusedWriteKeepsTextAndPosition_data();
    void refusedWriteKeepsTextAndPosition();
    void deleteThenMove_data();
    void deleteThenMove();
    void explicitEditOfTheLoginRow();

private:
    // Held by pointer so that init can replace it for each test; replacing it removes the previous
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    FakeMessageBoxes m_boxes;
};

void TestDataControl::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("toludatayinba.mdb"));
    QVERIFY(writeTemplateFile(m_path));
    // Drops the messages and queued answers left by the previous test.
    m_boxes.clear();
}

void TestDataControl::cleanup() { QVERIFY2(m_boxes.problems().isEmpty(), qPrintable(m_boxes.problems())); }

// steps is a space-separated list of moves: F first, L last, N next, P previous. For example, "L N
// L" shows card 4, steps past the end (empty boxes, eof true) and then comes back to 4 with eof
// false again.
void TestDataControl::boxesFollowTheMoves_data()
{
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("shownCard"); // empty: boxes empty
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    const QStringList four = {"1", "2", "3", "4"};
    QTest::newRow("open") << four << ""
                          << "1" << false << false;
    QTest::newRow("next") << four << "N"
                          << "2" << false << false;
    QTest::newRow("past the last") << four << "L N"
                                   << "" << false << true;
    QTest::newRow("past the last, then last") << four << "L N L"
                                              << "4" << false << false;
    QTest::newRow("before the first, then first") << four << "P F"
                                                  << "1" << false << false;
    QTest::newRow("one card, next") << QStringList{"7"} << "N"
                                    << "" << false << true;
    QTest::newRow("one card, next, last") << QStringList{"7"} << "N L"
                                          << "7" << false << false;
    QTest::newRow("empty table") << QStringList() << ""
                                 << "" << true << true;
    // On an empty table every move still succeeds, and both BOF and EOF stay true.
    QTest::newRow("empty table, every move") << QStringList() << "F L N P"
                                             << "" << true << true;
}

void TestDataControl::boxesFollowTheMoves()
{
    QFETCH(QStringList, cards);
    QFETCH(QString, steps);
    QFETCH(QString, shownCard);
    QFETCH(bool, bof);
    QFETCH(bool, eof);

    // The temporary Peer closes its connection at the end of the statement, before the window
    // opens the file. setCards fills the other columns with n1, d1 and so on, so only the card
    // number box is checked against shownCard.
    Peer(m_path).setCards(cards);
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        DataControl &c = w.control;
        // Only the first letter counts; anything other than F, L or N runs MovePrevious.
        const char s = step.at(0).toLatin1();
        QVERIFY(s == 'F'   ? c.MoveFirst()
                : s == 'L' ? c.MoveLast()
                : s == 'N' ? c.MoveNext()
                           : c.MovePrevious());
    }
    QCOMPARE(w.boxes[CardNo]->text(), shownCard);
    if (shownCard.isEmpty())
        QCOMPARE(w.texts(), noCard);
    QCOMPARE(w.control.atBOF(), bof);
    QCOMPARE(w.control.atEOF(), eof);
    // Moves alone never show a message.
    QCOMPARE(m_boxes.shown.size(), 0);
}

// With an empty database name, every call succeeds and does nothing. FindFirst reports no match
// and the control sits at EOF; the template file stays byte for byte as written.
void TestDataControl::noDatabaseDoesNothing()
{
    CardWindow w(m_boxes, QString());
    QVERIFY(w.control.refresh());
    QVERIFY(!w.control.isOpen());
    QVERIFY(w.control.MoveNext() && w.control.MoveLast() && w.control.AddNew() && w.control.Delete());
    QVERIFY(w.control.Edit() && w.control.Update() && w.control.flush());
    QVERIFY(w.control.FindFirst(cardColumns[CardNo], QStringLiteral("1")));
    QVERIFY(w.control.NoMatch());
    QVERIFY(w.control.atEOF());
    QCOMPARE(m_boxes.shown.size(), 0);
    QCOMPARE(fileBytes(m_path), templateDatabase());

    // Typing cannot be stored anywhere: said once, not silently dropped.
    for (int way = 0; way < 2; ++way) {
        // On the first pass the typing is met by MoveNext, on the second by flush. Each pass shows
        // exactly one message and clears the box, so the count rises by one per pass.
        w.boxes[CardNo]->setText(QStringLiteral("9"));
        m_boxes.answer(MsgResult::Ok);
        QVERIFY(way == 0 ? w.control.MoveNext() : w.control.flush());
        QCOMPARE(m_boxes.shown.size(), way + 1);
        QCOMPARE(m_boxes.shown.last().message.text, QStringLiteral(u"没有打开数据库，输入的内容无法保存。"));
        QCOMPARE(w.boxes[CardNo]->text(), QString());
    }
    QVERIFY(w.control.MoveNext()); // nothing typed since: nothing to say
    QCOMPARE(m_boxes.shown.size(), 2);
}

void TestDataControl::unusableFileIsReportedOnceAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("extraColumn"); // a bound column the table lacks
    QTest::addColumn<QString>("message");

    // jet is 4096 zero bytes with a 19-byte header written at the start. damaged keeps the
    // template's first 100 bytes (SQLite's file header) and overwrites bytes 100 to 4095 with
    // 0x5a, so the header still looks valid while the rest of the first page is ruined.
    const QByteArray tpl = templateDatabase();
    const QString notOurs
        = QStringLiteral(u"文件 toludatayinba.mdb 不是本程序的数据库，或者已经损坏，无法打开。");
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 19));
    QByteArray damaged = tpl;
    damaged.replace(100, 3996, QByteArray(3996, '\x5a'));

    QTest::newRow("garbage") << QByteArray(3000, 'x') << "hm"
                             << "" << notOurs;
    QTest::newRow("empty file") << QByteArray() << "hm"
                                << "" << notOurs;
    QTest::newRow("truncated mid-page") << tpl.left(tpl.size() / 2 + 100) << "hm"
                                        << "" << notOurs;
    QTest::newRow("truncated at a page") << tpl.left(4096) << "hm"
                                         << "" << notOurs;
    QTest::newRow("first page damaged") << damaged << "hm"
                                        << "" << notOurs;
    QTest::newRow("Jet 3 file") << jet << "hm"
                                << "" << notOurs;
    QTest::newRow("missing table") << tpl << "kh"
                                   << "" << QStringLiteral(u"数据库中缺少表 kh，无法打开。");
    QTest::newRow("missing column") << tpl << "hm"
                                    << "会员等级"
                                    << QStringLiteral(u"数据库的表 hm 中缺少字段 会员等级，无法打开。");
    // The byte string "-" marks the case where no file is written at all.
    QTest::newRow("missing file") << QByteArray("-") << "hm"
                                  << "" << QStringLiteral(u"找不到数据库文件 toludatayinba.mdb，无法打开。");
}

void TestDataControl::unusableFileIsReportedOnceAndLeftAlone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, table);
    QFETCH(QString, extraColumn);
    QFETCH(QString, message);

    // The file is removed first, so each row starts from exactly these bytes, or from no file at
    // all.
    const bool missing = bytes == "-";
    QFile::remove(m_path);
    if (!missing)
        QVERIFY(writeBytes(m_path, bytes));

    // Exactly one critical message is expected, from refresh, so one answer is queued.
    m_boxes.answer(MsgResult::Ok);
    CardWindow w(m_boxes, m_path, table);
    QLineEdit extra;
    // A bound column the table lacks makes refresh fail with the missing-column message.
    if (!extraColumn.isEmpty())
        w.control.bind(&extra, extraColumn);
    QVERIFY(!w.control.refresh());
    QCOMPARE(m_boxes.messages(), QList<Message>{critical(message)});
    QVERIFY(!w.control.isOpen());
    QCOMPARE(w.texts(), noCard);
    // Nothing more is reported, nothing is written.
    QVERIFY(w.control.MoveNext() && w.control.AddNew() && w.control.MoveLast() && w.control.flush());
    w.control.close();
    QCOMPARE(m_boxes.shown.size(), 1);
    // The file keeps its bytes, and neither a journal nor a WAL file is left behind, so the failed
    // open wrote nothing.
    QCOMPARE(QFile::exists(m_path), !missing);
    if (!missing)
        QCOMPARE(fileBytes(m_path), bytes);
    QVERIFY(!QFile::exists(m_path + QStringLiteral("-journal")));
    QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
}

// Another copy of the program deleted the card being edited: the user is
// told once, the edit has nowhere to go, and moving works on (it must not
// fail again and again, nor bring the card back as a new one).
void TestDataControl::editOfACardDeletedElsewhere()
{
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    QVERIFY(w.control.MoveNext()); // card 2
    w.boxes[Balance]->setText(QStringLiteral("5"));
    // The peer deletes card 2 after the window has loaded it while the balance edit is still
    // pending; the next move tries to save that edit.
    QVERIFY(Peer(m_path).exec(QStringLiteral("DELETE FROM hm WHERE rowid = 2")));

    m_boxes.answer(MsgResult::Ok);
    QVERIFY(w.control.MoveNext());
    QCOMPARE(m_boxes.messages(),
        QList<Message>{msg(QStringLiteral(u"无法保存：这条记录已被其他程序删除。"), toluTitle(),
            MsgButtons::Ok, MsgIcon::Critical)});
    // The move still goes on, to card 3.
    QCOMPARE(w.boxes[CardNo]->text(), QStringLiteral("3"));
    QVERIFY(w.control.MovePrevious());
    QCOMPARE(w.boxes[CardNo]->text(), QStringLiteral("1"));
    // Three cards remain: the edit is not stored as a new card.
    QCOMPARE(Peer(m_path).cards().size(), 3);
}

void TestDataControl::saveOnMoveWritesOnlyChangedBoxes()
{
    Peer peer(m_path);
    // Card 2's remark becomes Null, which the window shows as an empty box.
    QVERIFY(peer.exec(QStringLiteral("UPDATE hm SET 备注 = NULL WHERE rowid = 2")));
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    QVERIFY(w.control.MoveNext());
    QCOMPARE(w.boxes[Remark]->text(), QString()); // Null shows as an empty box

    w.boxes[Balance]->setText(QStringLiteral("5")); // typed
    w.boxes[Holder]->setText(QStringLiteral("小红")); // set by the program
    w.boxes[Opened]->setText(w.boxes[Opened]->text()); // the same text: no change
    QVERIFY(w.control.hasPendingChange());
    QVERIFY(w.control.MoveNext());
    QCOMPARE(w.texts(), card(3));
    // Only the boxes whose text changed are written: holder and balance. The remark stays Null
    // instead of becoming an empty string, and the opening date stays as stored.
    QCOMPARE(peer.cards().at(1), QVariantList({"2", "小红", "2010年09月25日 13时12分46秒", QVariant(), "5"}));
    QVERIFY(!w.control.hasPendingChange());

    // Moving again without typing writes nothing.
    QVERIFY(peer.exec(QStringLiteral("UPDATE hm SET 用户名 = 'other' WHERE rowid = 3")));
    QVERIFY(w.control.MoveNext());
    QCOMPARE(peer.cards().at(2).at(1).toString(), QStringLiteral("other"));
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDataControl::findSavesFirstAndKeepsRowWithoutMatch()
{
    Peer peer(m_path);
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    // Typed on card 1. FindFirst saves it before searching, which is why card 1's balance reads 50
    // afterwards.
    w.boxes[Balance]->setText(QStringLiteral("50"));
    QVERIFY(w.control.FindFirst(cardColumns[CardNo], QStringLiteral("3")));
    QVERIFY(!w.control.NoMatch());
    QCOMPARE(w.texts(), card(3));
    QCOMPARE(peer.cards().at(0).at(4).toString(), QStringLiteral("50"));

    // With no match, card 3 stays current and the next move starts from it, reaching card 4.
    QVERIFY(w.control.FindFirst(cardColumns[CardNo], QStringLiteral("99")));
    QVERIFY(w.control.NoMatch());
    QCOMPARE(w.texts(), card(3));
    QVERIFY(w.control.MoveNext());
    QCOMPARE(w.texts(), card(4));
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDataControl::newRowIsStoredByTheNextMove()
{
    Peer peer(m_path);
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    QVERIFY(w.control.AddNew());
    QVERIFY(w.control.isAddingNew());
    QCOMPARE(w.texts(), noCard);
    w.boxes[CardNo]->setText(QStringLiteral("9"));
    w.boxes[Balance]->setText(QStringLiteral("7"));

    // The stored row becomes current and the move goes on from it: past the
    // end, where the window's own MoveLast shows the new card.
    QVERIFY(w.control.MoveNext());
    QVERIFY(!w.control.isAddingNew());
    QVERIFY(w.control.atEOF());
    QVERIFY(w.control.MoveLast());
    // Boxes left empty on a new row are stored as Null, and shown again as empty.
    QCOMPARE(w.texts(), QStringList({"9", "", "", "", "7"}));
    const QList<QVariantList> cards = peer.cards();
    QCOMPARE(cards.size(), 5);
    QCOMPARE(cards.at(4), QVariantList({"9", QVariant(), QVariant(), QVariant(), "7"}));

    // AddNew while a typed new row is pending stores it first.
    QVERIFY(w.control.AddNew());
    w.boxes[CardNo]->setText(QStringLiteral("10"));
    // The second AddNew first stores the pending card 10, which brings the count to six.
    QVERIFY(w.control.AddNew());
    QCOMPARE(w.texts(), noCard);
    QCOMPARE(peer.cards().size(), 6);
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDataControl::untouchedNewRowIsNotStored()
{
    Peer peer(m_path);
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());

    QVERIFY(w.control.AddNew());
    QVERIFY(w.control.flush()); // nothing to store yet; the new row stays open
    QVERIFY(w.control.isAddingNew());
    // The untouched new row is dropped, and the move starts from card 1, the row current before
    // AddNew.
    QVERIFY(w.control.MoveNext()); // dropped; the move starts from card 1
    QCOMPARE(w.texts(), card(2));

    QVERIFY(w.control.AddNew());
    w.boxes[CardNo]->setText(QStringLiteral("9"));
    // CancelNew drops even a typed new row and shows card 2 again.
    w.control.CancelNew();
    QCOMPARE(w.texts(), card(2));

    // Deleting while a new row is open drops the new row, and only it.
    QVERIFY(w.control.AddNew());
    w.boxes[CardNo]->setText(QStringLiteral("9"));
    QVERIFY(w.control.Delete());
    QVERIFY(!w.control.isAddingNew());
    QCOMPARE(w.texts(), card(2));
    QVERIFY(w.control.MoveNext());
    QCOMPARE(w.texts(), card(3));
    // Still the template's four cards: neither new row was stored and no card was deleted.
    QCOMPARE(peer.cards().size(), 4);
    QCOMPARE(m_boxes.shown.size(), 0);
}

// 51 characters is one more than the 50 the message allows. In the new-row case, card number 9 is
// typed first, so only the name is at fault.
void TestDataControl::refusedWriteKeepsTextAndPosition_data()
{
    QTest::addColumn<bool>("newRow");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty balance") << false << int(Balance) << ""
                                   << QStringLiteral(u"无法保存：“当前积分”不能为空。");
    QTest::newRow("51-character card number")
        << false << int(CardNo) << QString(51, u'8')
        << QStringLiteral(u"无法保存：“积分卡号”最多只能有 50 个字符。");
    QTest::newRow("new row, 51-character name")
        << true << int(Holder) << QString(51, u'名')
        << QStringLiteral(u"无法保存：“用户名”最多只能有 50 个字符。");
}

void TestDataControl::refusedWriteKeepsTextAndPosition()
{
    QFETCH(bool, newRow);
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, message);

    Peer peer(m_path);
    const QList<QVariantList> before = peer.cards();
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    if (newRow) {
        QVERIFY(w.control.AddNew());
        w.boxes[CardNo]->setText(QStringLiteral("9"));
    }
    w.boxes[box]->setText(text);
    // The refused move keeps what was typed: card 1 with the bad text, or the new row holding 9
    // and the bad text.
    QStringList expected = newRow ? noCard : card(1);
    if (newRow)
        expected[CardNo] = QStringLiteral("9");
    expected[box] = text;

    m_boxes.answer(MsgResult::Ok);
    // A refused write makes the move itself return false.
    QVERIFY(!w.control.MoveNext());
    QCOMPARE(m_boxes.messages(), QList<Message>{critical(message)});
    QCOMPARE(w.texts(), expected);
    QCOMPARE(w.control.isAddingNew(), newRow);
    QCOMPARE(peer.cards(), before);

    // Once the text is put right, the same move stores it.
    w.boxes[box]->setText(QStringLiteral("12"));
    QVERIFY(w.control.MoveNext());
    // A stored new row becomes the fifth card (index 4); an edit lands on the first card (index
    // 0). Only the first refusal was shown, so the message count stays at one.
    QCOMPARE(peer.cards().at(newRow ? 4 : 0).at(box).toString(), QStringLiteral("12"));
    QCOMPARE(m_boxes.shown.size(), 1);
}

// deleteCard counts from 1. Deleting card 4 leaves MoveNext at EOF with empty boxes, and MoveLast
// then shows card 3.
void TestDataControl::deleteThenMove_data()
{
    QTest::addColumn<int>("deleteCard");
    QTest::addColumn<bool>("editFirst"); // an edit of the deleted card is pending
    QTest::addColumn<QStringList>("afterNext"); // the boxes after MoveNext
    QTest::addColumn<bool>("eof");

    QTest::newRow("middle") << 2 << false << card(3) << false;
    QTest::newRow("middle, with a pending edit") << 2 << true << card(3) << false;
    QTest::newRow("last") << 4 << false << noCard << true;
}

void TestDataControl::deleteThenMove()
{
    QFETCH(int, deleteCard);
    QFETCH(bool, editFirst);
    QFETCH(QStringList, afterNext);
    QFETCH(bool, eof);

    Peer peer(m_path);
    // The file should hold the template's cards minus the deleted one, and nothing else, even
    // after the moves that follow.
    QList<QVariantList> expected = peer.cards();
    expected.removeAt(deleteCard - 1);
    CardWindow w(m_boxes, m_path);
    QVERIFY(w.control.refresh());
    // Starting from card 1, deleteCard - 1 moves reach the card to delete.
    for (int i = 1; i < deleteCard; ++i)
        QVERIFY(w.control.MoveNext());
    // The pending edit on the card about to be deleted must neither be stored nor bring the card
    // back. The final comparison checks this after both moves.
    if (editFirst)
        w.boxes[Balance]->setText(QStringLiteral("edit of a deleted card"));

    QVERIFY(w.control.Delete());
    QCOMPARE(peer.cards(), expected);
    // After the delete, the next move lands on the card that followed the deleted one.
    QVERIFY(w.control.MoveNext());
    QCOMPARE(w.texts(), afterNext);
    QCOMPARE(w.control.atEOF(), eof);
    QVERIFY(w.control.MoveLast());
    QCOMPARE(w.texts(), deleteCard == 4 ? card(3) : card(4));
    QCOMPARE(peer.cards(), expected);
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDataControl::explicitEditOfTheLoginRow()
{
    Peer peer(m_path);
    // The login table dl is read through the peer so that the bound box can be checked against the
    // stored value.
    const QVariantList stored = peer.query(QStringLiteral("SELECT ma FROM dl")).at(0);
    QWidget owner;
    QLineEdit digest(&owner);
    DataControl control(m_boxes, &owner);
    control.bind(&digest, QStringLiteral("ma"));
    control.setDatabaseName(m_path);
    control.setRecordSource(QStringLiteral("dl"));
    QVERIFY(control.refresh());
    QCOMPARE(QVariantList{digest.text()}, stored);

    // Refused: reported once, nothing written.
    QVERIFY(control.Edit());
    // An empty value for ma is refused by Update: it is reported once and nothing reaches the
    // file.
    control.SetField(QStringLiteral("ma"), QStringLiteral(""));
    m_boxes.answer(MsgResult::Ok);
    QVERIFY(!control.Update());
    QCOMPARE(m_boxes.messages(), QList<Message>{critical(QStringLiteral(u"无法保存：“ma”不能为空。"))});
    QCOMPARE(peer.query(QStringLiteral("SELECT ma FROM dl")).at(0), stored);

    // In the file, for any other connection, as soon as Update returns.
    const QString next = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    QVERIFY(control.Edit());
    control.SetField(QStringLiteral("ma"), next);
    QVERIFY(control.Update());
    // The peer sees the new value as soon as Update returns, and both the box and field() show it.
    QCOMPARE(peer.query(QStringLiteral("SELECT ma FROM dl")), QList<QVariantList>{{next}});
    QCOMPARE(digest.text(), next);
    QCOMPARE(control.field(QStringLiteral("ma")).toString(), next);
    // The only message shown is the earlier refusal.
    QCOMPARE(m_boxes.shown.size(), 1);
}

QTEST_MAIN(TestDataControl)
#include "tst_datacontrol.moc"
