/*
 * Drives the card window through clicks, menu actions and typed keys against a database file
 * written before each test, and checks three things: the texts, modes and focus on screen, the
 * message boxes the fake seams record, and the card table as Peer reads it back from the file.
 * init builds fresh TestSeams; open writes the cards and shows and activates the window; cleanup
 * deletes every window and fails the test on any problem the fake boxes noted. Answers to message
 * boxes are queued before the action that raises them, in the order the boxes appear. Helpers turn
 * control names into clicks (act), user-like typing (type), clipping checks (reachable) and a
 * bounded run of the event loop for ENDME (endmeQuits).
 */
#include "cards/Form2.h"

#include "about/GuanYu1.h"
#include "auth/Form3.h"
#include "platform/Controls.h"
#include "platform/DataFiles.h"
#include "support/Control.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"

#include "data/Backup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using Card = QStringList; // number, holder, opening date, remark, balance
using Cards = QList<Card>;

namespace {

// The boxes in column order.
const QStringList cardBoxes = {"Text1", "Text2", "Text3", "Text4", "Text5"};

// A card with an empty opening date and remark (empty texts, not Null).
Card card(const QString &number, const QString &holder = QString())
{
    // Built from a literal so the date and remark are empty but not null strings, and stored as
    // text rather than Null. A null holder becomes holder plus the number and the balance is the
    // number followed by 0: card("7") gives {"7", "holder7", "", "", "70"}.
    const QString empty = QStringLiteral("");
    return {number, holder.isNull() ? QStringLiteral("holder") + number : holder, empty, empty,
        number + QStringLiteral("0")};
}

// numbered(3) gives cards 1, 2 and 3 with holders holder1 to holder3 and balances 10, 20 and 30;
// numbered(0) is empty.
Cards numbered(int count)
{
    Cards cards;
    for (int i = 1; i <= count; ++i)
        cards.append(card(QString::number(i)));
    return cards;
}

// The card table of the file, in record-set order, as another program sees
// it. Null reads as "<null>".
Cards storedCards(const QString &path)
{
    // An invalid variant (SQL Null) becomes "<null>", so tests can tell a field never filled in
    // from an empty text.
    Cards cards;
    for (const QVariantList &row : Peer(path).cards()) {
        Card c;
        for (const QVariant &value : row)
            c.append(value.isValid() ? value.toString() : QStringLiteral("<null>"));
        cards.append(c);
    }
    return cards;
}

QStringList numbersOf(const Cards &cards)
{
    QStringList numbers;
    for (const Card &c : cards)
        numbers.append(c.first());
    return numbers;
}

// Writes the template database to path and replaces its cards.
bool writeDatabase(const QString &path, const Cards &cards)
{
    // False if either the template copy or the card replacement fails; open only warns, and the
    // test then fails on its own checks.
    return writeTemplateFile(path) && Peer(path).replaceCards(cards);
}

// Yes is the default; the number quoted is whatever the card number box shows, which is "" on an
// empty table.
Message deleteQuestion(const QString &number)
{
    return msg(QStringLiteral(u"您确定要删除 积分卡号:") + number + QStringLiteral(u" 这项记录吗？"),
        QStringLiteral(u"删除记录提示"), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes);
}

// Expected after deleting the last card of the table, as the "last of three" and "only card" rows
// show.
Message lastCardNotice()
{
    return msg(QStringLiteral(u"这个是最后一条记录了！"), QStringLiteral(u"最后一条记录"));
}

Message noCardNotice() { return msg(QStringLiteral(u"无记录"), QStringLiteral(u"提示")); }

// The typed text is quoted exactly, between two blanks on each side, so leading blanks or quotes
// in it must reach the message unchanged.
Message notFound(const QString &text)
{
    return msg(QStringLiteral(u"对不起，找不到积分卡号  ") + text + QStringLiteral(u"  的信息"), toluTitle());
}

// The Base colour of the card boxes in edit mode; browse mode returns them to the palette's
// default.
const QColor paleYellow(255, 255, 192);

// Entries of the backup folder that are not the program's daily backups,
// whatever their names look like: the rotation leaves them alone. The last
// is a folder.
QStringList foreignBackupEntries()
{
    // Names that resemble the daily backups without matching their pattern exactly;
    // leavingBacksUpTheCards makes the last one a folder and expects all four to survive the
    // rotation.
    return {QStringLiteral("notes.txt"), QStringLiteral("toludatayinba-2010.mdb"),
        QStringLiteral("toludatayinba-20100101.mdb.bak"), QStringLiteral("toludatayinba-20100102.mdb")};
}

} // namespace

class TestForm2 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensOnFirstCardInBrowseMode();
    void missingDatabaseOpensWithoutCard();
    void modeSwitch_data();
    void modeSwitch();
    void frameLinesCrossNoBoxOrCaption_data();
    void frameLinesCrossNoBoxOrCaption();
    void tabOrder_data();
    void tabOrder();
    void navigation_data();
    void navigation();
    void editIsStoredByTheNextMove();
    void addByMenuInBrowseMode();
    void deleteCard_data();
    void deleteCard();
    void deleteWhileAddingDropsOnlyTheNewCard();
    void lookup_data();
    void lookup();
    void twoScansInARow();
    void cardShowsTheStartOfItsText_data();
    void cardShowsTheStartOfItsText();
    void dateStamp_data();
    void dateStamp();
    void refusedWriteKeepsTextAndPosition();
    void leavingWritesPendingChange_data();
    void leavingWritesPendingChange();
    void leavingBacksUpTheCards_data();
    void leavingBacksUpTheCards();
    void otherWindows();

private:
    QString dbPath() const { return m_seams->appDir.filePath(databaseFileName()); }
    Form2 *open(const Cards &cards);
    Form2 *showWindow();

    // The window's controls, by name.
    template<class T>
    T *control(const char *name) const
    {
        // Looks the name up in the window as it is now, so the window must still exist when this
        // is called.
        return ::control<T>(m_window.data(), QLatin1String(name));
    }
    QLineEdit *box(const char *name) const { return control<QLineEdit>(name); }
    QStringList shownCard() const;
    QString shownNumber() const { return box("Text1")->text(); }
    // A button click or a menu item, by the control's name.
    void act(const QString &name);
    void actAll(const QStringList &names)
    {
        for (const QString &n : names)
            act(n);
    }
    // Replaces a box's text the way a user does: focus, select all, type.
    void type(const char *boxName, const QString &text);
    void selectEditMode() { QTest::mouseClick(control<QRadioButton>("Option1"), Qt::LeftButton); }
    // Whether a click at the centre of a control reaches it (it is not clipped away).
    bool reachable(const char *name) const;
    // Runs the application's event loop until ENDME ends it; false if it did not.
    bool endmeQuits();

    std::unique_ptr<TestSeams> m_seams;
    // Goes null once the window is deleted, which the leaving tests use to tell whether closing
    // really let it go.
    QPointer<Form2> m_window;
};

void TestForm2::init()
{
    m_seams = std::make_unique<TestSeams>();
    QVERIFY(m_seams->appDir.isValid());
}

void TestForm2::cleanup()
{
    // The change-password and About windows are deleted too if they were made. problems() is read
    // before the reset destroys the boxes, and checked after it, so the seams are freed even when
    // the check fails.
    delete m_window.data();
    if (Form3 *f = m_seams->windows.existing<Form3>())
        delete f;
    if (GuanYu1 *g = m_seams->windows.existing<GuanYu1>())
        delete g;
    const QString problems = m_seams->boxes.problems();
    m_seams.reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

Form2 *TestForm2::open(const Cards &cards)
{
    if (!writeDatabase(dbPath(), cards))
        qWarning("cannot write the test database");
    return showWindow();
}

Form2 *TestForm2::showWindow()
{
    // Waiting until the window is active keeps the focus and keyboard tests independent of how
    // long the window takes to appear.
    m_window = new Form2(m_seams->seams());
    m_window->show();
    if (!QTest::qWaitForWindowActive(m_window))
        qWarning("window not active");
    return m_window;
}

QStringList TestForm2::shownCard() const
{
    QStringList texts;
    for (const QString &name : cardBoxes)
        texts.append(box(name.toLatin1().constData())->text());
    return texts;
}

void TestForm2::act(const QString &name)
{
    // A button must be visible, since a user cannot click a hidden one; a menu item is triggered
    // directly, whether or not its menu is open.
    QObject *target = ::control<QObject>(m_window.data(), name);
    if (auto *button = qobject_cast<QPushButton *>(target)) {
        QVERIFY2(button->isVisible(), qPrintable(name + QStringLiteral(" is hidden")));
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (auto *action = qobject_cast<QAction *>(target)) {
        action->trigger();
    } else {
        QFAIL(qPrintable(QStringLiteral("no button or menu item ") + name));
    }
}

void TestForm2::type(const char *boxName, const QString &text)
{
    // Ctrl+A selects the whole text so that typing replaces it; keyClicks with an empty text types
    // nothing, so Delete clears the selection instead.
    QLineEdit *b = box(boxName);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(b, Qt::Key_Delete);
    else
        QTest::keyClicks(b, text);
}

bool TestForm2::reachable(const char *name) const
{
    // The centre is mapped into the central widget and hit-tested there, so a control clipped away
    // by its frame or covered by another widget gives false, as does a hidden one.
    QWidget *w = control<QWidget>(name);
    QWidget *client = m_window->centralWidget();
    const QPoint centre = w->mapTo(client, w->rect().center());
    return w->isVisible() && client->childAt(centre) == w;
}

bool TestForm2::endmeQuits()
{
    // The guard ends the loop with 1 after three seconds; ENDME is posted with a zero timer so it
    // runs inside exec, and the result is true only when the loop ended with 0 before the guard
    // fired.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(3000);
    QTimer::singleShot(0, m_window, [this] { act(QStringLiteral("ENDME")); });
    const int rc = QCoreApplication::exec();
    guard.stop();
    return rc == 0;
}

void TestForm2::opensOnFirstCardInBrowseMode()
{
    // The window opens on the first card of the table, read-only, with the look-up box Text6
    // holding the focus and no message shown.
    open({card("7", "Li"), card("8", "Wang")});

    QCOMPARE(shownCard(), (QStringList{"7", "Li", "", "", "70"}));
    QCOMPARE(box("Text6")->text(), QStringLiteral("1"));
    QCOMPARE(QApplication::focusWidget(), box("Text6"));
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    for (const QString &name : cardBoxes)
        QVERIFY(box(name.toLatin1().constData())->isReadOnly());
    QVERIFY(!control<QPushButton>("Command11")->isVisible());
    // In browse mode the edit-only buttons Command7 and Command1 must be cut off, while both mode
    // options stay clickable.
    QVERIFY(reachable("Option1"));
    QVERIFY(reachable("Option2"));
    QVERIFY(!reachable("Command7"));
    QVERIFY(!reachable("Command1"));
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestForm2::missingDatabaseOpensWithoutCard()
{
    // Ok answers the critical message about the missing file; the window must still open, with all
    // five boxes empty.
    m_seams->boxes.answer(MsgResult::Ok);
    showWindow();
    QCOMPARE(m_seams->boxes.messages(),
        QList<Message>{msg(QStringLiteral(u"数据库文件 toludatayinba.mdb 不在主目录"), toluTitle(),
            MsgButtons::Ok, MsgIcon::Critical)});
    QVERIFY(m_window->isVisible());
    QCOMPARE(shownCard(), QStringList(5));

    // Every operation still runs and shows no card: moves, add, look-up, delete.
    m_seams->boxes.clear();
    actAll({"Command4", "Command5", "Command3", "Command2", "TIANJIA"});
    QCOMPARE(shownCard(), QStringList(5));
    // Deleting with no database asks and then gives a notice, one answer each, and must not create
    // the file as a side effect.
    m_seams->boxes.answer(MsgResult::Yes).answer(MsgResult::Ok);
    act("SHANCHUJL");
    QCOMPARE(shownCard(), QStringList(5));
    QVERIFY(!QFile::exists(dbPath()));
}

void TestForm2::modeSwitch_data()
{
    QTest::addColumn<QStringList>("options"); // selected in this order
    QTest::addColumn<bool>("editable");

    QTest::newRow("edit mode") << QStringList{"Option1"} << true;
    QTest::newRow("back to browse mode") << QStringList{"Option1", "Option2"} << false;
    QTest::newRow("browse selected again") << QStringList{"Option2"} << false;
    QTest::newRow("edit selected twice") << QStringList{"Option1", "Option1"} << true;
}

void TestForm2::modeSwitch()
{
    QFETCH(QStringList, options);
    QFETCH(bool, editable);
    open(numbered(1));
    // Read from the application palette for a line edit, so it is the colour browse mode must
    // restore after edit mode's pale yellow.
    const QColor windowBackground = QApplication::palette(box("Text1")).color(QPalette::Base);

    for (const QString &option : options)
        QTest::mouseClick(control<QRadioButton>(option.toLatin1().constData()), Qt::LeftButton);

    QCOMPARE(control<QRadioButton>("Option1")->isChecked(), editable);
    for (const QString &name : cardBoxes) {
        QLineEdit *b = box(name.toLatin1().constData());
        QCOMPARE(b->isReadOnly(), !editable);
        QCOMPARE(b->palette().color(QPalette::Base), editable ? paleYellow : windowBackground);
    }
    QCOMPARE(control<QPushButton>("Command11")->isVisible(), editable);
    QCOMPARE(reachable("Command7"), editable);
    QCOMPARE(reachable("Command1"), editable);
    QVERIFY(reachable("Option1"));

    // Typing reaches the boxes only in edit mode; the look-up box takes it in both.
    QTest::keyClicks(box("Text4"), "x");
    QCOMPARE(box("Text4")->text(), editable ? QStringLiteral("x") : QString());
    type("Text6", "42");
    QCOMPARE(box("Text6")->text(), QStringLiteral("42"));
}

// A frame's outline runs beside its controls, never through a text box, a
// button or a caption. Only option buttons stand on its line (as the mode
// options stand on Frame2's), covering it with their own background.
void TestForm2::frameLinesCrossNoBoxOrCaption_data()
{
    QTest::addColumn<bool>("editMode");
    QTest::newRow("browse mode") << false;
    QTest::newRow("edit mode") << true;
}

void TestForm2::frameLinesCrossNoBoxOrCaption()
{
    QFETCH(bool, editMode);
    open(numbered(1));
    if (editMode)
        selectEditMode();

    for (const char *name : {"Frame1", "Frame2"}) {
        auto *frame = control<FrameBox>(name);
        QVERIFY(frame);
        const QRect o = frame->outlineRect();
        // Each line of the etched outline is two pixels wide.
        const QRect lines[]
            = {QRect(o.left(), o.top(), o.width(), 2), QRect(o.left(), o.bottom() - 1, o.width(), 2),
                QRect(o.left(), o.top(), 2, o.height()), QRect(o.right() - 1, o.top(), 2, o.height())};
        for (QWidget *child : frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // Children lying wholly outside the frame are cut off and cannot be seen, so they are
            // skipped.
            const QRect shown = child->geometry() & frame->rect(); // the frame clips its controls
            if (!child->isVisible() || shown.isEmpty())
                continue;
            QVERIFY2(!shown.intersects(frame->captionRect()), qPrintable(child->objectName()));
            const bool onLine = std::any_of(std::begin(lines), std::end(lines),
                [&](const QRect &line) { return line.intersects(shown); });
            // Only an option button that paints its own background may sit on the outline, hiding
            // the line beneath it.
            if (onLine) {
                QVERIFY2(qobject_cast<QRadioButton *>(child), qPrintable(child->objectName()));
                QVERIFY2(child->autoFillBackground(), qPrintable(child->objectName()));
            }
        }
    }
}

void TestForm2::tabOrder_data()
{
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<QStringList>("order");
    // The option group takes one tab stop, on the selected option; in browse
    // mode the hidden date-stamp button and the buttons cut off by the frame
    // take none.
    QTest::newRow("edit mode") << true
                               << QStringList{"Text6", "Command6", "Command2", "Command5", "Command4",
                                      "Command3", "Text1", "Text5", "Text2", "Text3", "Text4", "Command11",
                                      "Option1", "Command7", "Command1", "Text6"};
    QTest::newRow("browse mode") << false
                                 << QStringList{"Text6", "Command6", "Command2", "Command5", "Command4",
                                        "Command3", "Text1", "Text5", "Text2", "Text3", "Text4", "Option2",
                                        "Text6"};
}

void TestForm2::tabOrder()
{
    QFETCH(bool, editMode);
    QFETCH(QStringList, order);
    open(numbered(1));
    if (editMode)
        selectEditMode();
    box("Text6")->setFocus();

    // Records the starting focus and then the focus after each Tab, so a stop skipped or added
    // shifts every later name.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, order);
}

void TestForm2::navigation_data()
{
    QTest::addColumn<int>("cardCount");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");

    QTest::newRow("next") << 3 << QStringList{"Command4"} << "2";
    QTest::newRow("next on the last card stays") << 3 << QStringList{"Command3", "Command4"} << "3";
    QTest::newRow("previous") << 3 << QStringList{"Command3", "Command5"} << "2";
    QTest::newRow("previous on the first card stays") << 3 << QStringList{"Command5"} << "1";
    QTest::newRow("first from the last") << 3 << QStringList{"Command3", "Command2"} << "1";
    // Three nexts on three cards reach card 3, the third staying there; three previous then step 3
    // to 2 to 1 and stay on 1.
    QTest::newRow("there and back") << 3
                                    << QStringList{"Command4", "Command4", "Command4", "Command5", "Command5",
                                           "Command5"}
                                    << "1";
    QTest::newRow("menu next and last") << 3 << QStringList{"Xiayijl", "WEIjiL", "Xiayijl"} << "3";
    QTest::newRow("menu previous and first")
        << 3 << QStringList{"WEIjiL", "shangyiJL", "ShouJIl", "shangyiJL"} << "1";
    QTest::newRow("one card, next") << 1 << QStringList{"Command4"} << "1";
    QTest::newRow("one card, previous") << 1 << QStringList{"Command5"} << "1";
    QTest::newRow("one card, last then first") << 1 << QStringList{"Command3", "Command2"} << "1";
    // With no cards every move leaves the boxes empty; navigation compares the holder against
    // QString(), which equals "".
    QTest::newRow("empty table") << 0 << QStringList{"Command4", "Command5", "Command3", "Command2"} << "";
}

void TestForm2::navigation()
{
    QFETCH(int, cardCount);
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);
    open(numbered(cardCount));

    actAll(steps);

    QCOMPARE(shownNumber(), shown);
    QCOMPARE(box("Text2")->text(), shown.isEmpty() ? QString() : QStringLiteral("holder") + shown);
    // No move raises a message box, not even at either end of the table.
    QVERIFY(m_seams->boxes.shown.isEmpty()); // no move says anything
}

// The everyday errand: look a card up, switch to edit mode, overwrite the
// balance, go to the next card: the new balance is in the file.
void TestForm2::editIsStoredByTheNextMove()
{
    open(numbered(3));
    // Enter in the look-up box finds card 2; in edit mode its balance is overwritten, and moving
    // to card 3 stores it while cards 1 and 3 stay as written.
    type("Text6", "2");
    QTest::keyClick(box("Text6"), Qt::Key_Return);
    selectEditMode();
    type("Text5", "555");
    act("Command4");

    QCOMPARE(shownNumber(), QStringLiteral("3"));
    const Cards stored = storedCards(dbPath());
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(1).at(4), QStringLiteral("555"));
    QCOMPARE(stored.at(0), numbered(3).at(0));
    QCOMPARE(stored.at(2), numbered(3).at(2));
}

void TestForm2::addByMenuInBrowseMode()
{
    open(numbered(2));
    // In browse mode the menu item switches to edit mode, empties the boxes and puts the focus in
    // the card number box.
    act("TIANJIA");

    QVERIFY(control<QRadioButton>("Option1")->isChecked());
    QVERIFY(!box("Text1")->isReadOnly());
    QCOMPARE(box("Text1")->palette().color(QPalette::Base), paleYellow);
    QVERIFY(reachable("Command7"));
    QVERIFY(control<QPushButton>("Command11")->isVisible());
    QCOMPARE(shownCard(), QStringList(5));
    QCOMPARE(QApplication::focusWidget(), box("Text1"));

    // Text1 already has the focus and is empty, so plain keyClicks suffices here; the other boxes
    // go through type.
    QTest::keyClicks(box("Text1"), "1001");
    type("Text2", "Zhao");
    type("Text3", "today");
    type("Text4", "vip");
    type("Text5", "15");
    // Moving to the first card stores the new card, which is appended at the end of the table in
    // record-set order.
    act("Command2");

    QCOMPARE(shownNumber(), QStringLiteral("1"));
    Cards expected = numbered(2);
    expected.append(Card{"1001", "Zhao", "today", "vip", "15"});
    QCOMPARE(storedCards(dbPath()), expected);

    // The button adds the same way once the window is in edit mode.
    act("Command7");
    QCOMPARE(shownCard(), QStringList(5));
    QCOMPARE(QApplication::focusWidget(), box("Text1"));
}

void TestForm2::deleteCard_data()
{
    QTest::addColumn<int>("cardCount");
    QTest::addColumn<QStringList>("steps"); // before deleting
    QTest::addColumn<QString>("via"); // the delete button (edit mode) or the menu item (browse mode)
    QTest::addColumn<QList<MsgResult>>("answers");
    QTest::addColumn<QList<Message>>("messages");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("shown");

    const QList<MsgResult> yes{MsgResult::Yes};
    const QList<MsgResult> yesOk{MsgResult::Yes, MsgResult::Ok};

    // Deleting card 2 of three shows card 3, the card that followed it.
    QTest::newRow("middle of three") << 3 << QStringList{"Command4"} << "Command1" << yes
                                     << QList<Message>{deleteQuestion("2")} << QStringList{"1", "3"} << "3";
    QTest::newRow("middle of three, menu in browse mode")
        << 3 << QStringList{"Command4"} << "SHANCHUJL" << yes << QList<Message>{deleteQuestion("2")}
        << QStringList{"1", "3"} << "3";
    QTest::newRow("first of three") << 3 << QStringList{} << "Command1" << yes
                                    << QList<Message>{deleteQuestion("1")} << QStringList{"2", "3"} << "2";
    // Deleting the last card shows the one before it and then the notice, hence two answers.
    QTest::newRow("last of three") << 3 << QStringList{"Command3"} << "SHANCHUJL" << yesOk
                                   << QList<Message>{deleteQuestion("3"), lastCardNotice()}
                                   << QStringList{"1", "2"} << "2";
    QTest::newRow("only card") << 1 << QStringList{} << "Command1" << yesOk
                               << QList<Message>{deleteQuestion("1"), lastCardNotice()} << QStringList{}
                               << "";
    QTest::newRow("answered no") << 3 << QStringList{"Command4"} << "SHANCHUJL"
                                 << QList<MsgResult>{MsgResult::No} << QList<Message>{deleteQuestion("2")}
                                 << QStringList{"1", "2", "3"} << "2";
    // On an empty table the question quotes an empty number, and Yes leads to the no-record
    // notice.
    QTest::newRow("empty table") << 0 << QStringList{} << "SHANCHUJL" << yesOk
                                 << QList<Message>{deleteQuestion(""), noCardNotice()} << QStringList{} << "";
}

void TestForm2::deleteCard()
{
    QFETCH(int, cardCount);
    QFETCH(QStringList, steps);
    QFETCH(QString, via);
    QFETCH(QList<MsgResult>, answers);
    QFETCH(QList<Message>, messages);
    QFETCH(QStringList, stored);
    QFETCH(QString, shown);
    open(numbered(cardCount));
    actAll(steps);
    // The delete button is reachable only in edit mode; the menu item runs in browse mode as well.
    if (via == QLatin1String("Command1"))
        selectEditMode();

    // The whole answer list replaces the queue, one answer per expected box.
    m_seams->boxes.script = answers;
    act(via);

    QCOMPARE(m_seams->boxes.messages(), messages);
    QCOMPARE(numbersOf(storedCards(dbPath())), stored);
    QCOMPARE(shownNumber(), shown);
    // Balances of numbered cards are the number followed by 0, so the balance box must belong to
    // the card shown.
    QCOMPARE(box("Text5")->text(), shown.isEmpty() ? QString() : shown + QStringLiteral("0"));
}

void TestForm2::deleteWhileAddingDropsOnlyTheNewCard()
{
    // A new card is being typed on top of card 2; deleting drops only that card and shows card 2
    // again, with the file unchanged.
    open(numbered(3));
    act("Command4");
    act("TIANJIA");
    QTest::keyClicks(box("Text1"), "99");
    type("Text5", "5");

    // The question quotes what the card number box shows: the new card's number.
    m_seams->boxes.answer(MsgResult::Yes);
    act("Command1");
    QCOMPARE(m_seams->boxes.messages(), QList<Message>{deleteQuestion("99")});
    QCOMPARE(shownCard(), numbered(3).at(1));
    QCOMPARE(storedCards(dbPath()), numbered(3));

    // The dropped card does not come back with the next move.
    act("Command4");
    QCOMPARE(shownNumber(), QStringLiteral("3"));
    QCOMPARE(storedCards(dbPath()), numbered(3));
}

void TestForm2::lookup_data()
{
    QTest::addColumn<Cards>("cards");
    QTest::addColumn<QStringList>("steps"); // before the look-up
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("shownHolder"); // the holder of the card shown afterwards
    QTest::addColumn<bool>("found");

    const Cards three = numbered(3);
    // Numbers with a quote, an inner blank, a prefix of another number, and two cards that share
    // 5, to check the look-up compares whole texts exactly.
    const Cards special{
        card("100"), card("O'Neil"), card("1 2"), card("5", "first five"), card("5", "second five")};

    QTest::newRow("found by Enter, browse mode")
        << three << QStringList{} << false << "3" << true << "holder3" << true;
    QTest::newRow("found by button, edit mode")
        << three << QStringList{} << true << "2" << false << "holder2" << true;
    QTest::newRow("found by Enter, edit mode")
        << three << QStringList{"Command3"} << true << "1" << true << "holder1" << true;
    QTest::newRow("not found stays, browse mode")
        << three << QStringList{"Command4"} << false << "77" << true << "holder2" << false;
    QTest::newRow("not found stays, edit mode")
        << three << QStringList{"Command3"} << true << "77" << false << "holder3" << false;
    // Only an exact match counts, so "10" finds nothing and the window stays on card 100, the
    // first card.
    QTest::newRow("10 does not find 100")
        << special << QStringList{} << false << "10" << true << "holder100" << false;
    QTest::newRow("whole number finds 100")
        << special << QStringList{"Command3"} << false << "100" << true << "holder100" << true;
    QTest::newRow("quote is part of the number")
        << special << QStringList{} << false << "O'Neil" << true << "holderO'Neil" << true;
    // Texts with quotes or SQL-like parts find nothing, and the final comparison of the file shows
    // they changed no card.
    QTest::newRow("lone quote") << special << QStringList{} << false << "'" << true << "holder100" << false;
    QTest::newRow("quote with SQL") << special << QStringList{} << false << "' OR '1'='1" << false
                                    << "holder100" << false;
    QTest::newRow("inner blank") << special << QStringList{} << false << "1 2" << true << "holder1 2" << true;
    QTest::newRow("blanks are not trimmed")
        << special << QStringList{} << false << " 100" << true << "holder100" << false;
    // From the last card, "5" finds the first of the two cards in table order, not one after the
    // current position.
    QTest::newRow("shared number finds the first")
        << special << QStringList{"Command3"} << false << "5" << true << "first five" << true;
    // An empty box is looked up too and reported as not found, quoting an empty number.
    QTest::newRow("empty box") << three << QStringList{"Command4"} << false << "" << false << "holder2"
                               << false;
}

void TestForm2::lookup()
{
    QFETCH(Cards, cards);
    QFETCH(QStringList, steps);
    QFETCH(bool, editMode);
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, shownHolder);
    QFETCH(bool, found);
    open(cards);
    actAll(steps);
    if (editMode)
        selectEditMode();

    type("Text6", typed);
    // Ok answers the not-found notice, and is queued only when that notice is expected.
    if (!found)
        m_seams->boxes.answer(MsgResult::Ok);
    if (byEnter)
        QTest::keyClick(box("Text6"), Qt::Key_Return);
    else
        act("Command6");

    QCOMPARE(m_seams->boxes.messages(), found ? QList<Message>{} : QList<Message>{notFound(typed)});
    QCOMPARE(box("Text2")->text(), shownHolder);
    QCOMPARE(control<QRadioButton>("Option1")->isChecked(), editMode);
    // The box keeps the number, selected, ready to be replaced by the next one.
    QCOMPARE(box("Text6")->text(), typed);
    QCOMPARE(box("Text6")->selectedText(), typed);
    QCOMPARE(QApplication::focusWidget(), box("Text6"));
    QCOMPARE(storedCards(dbPath()), cards);
}

// A barcode scanner types the number and Enter; the second scan must replace
// the first number, not be appended to it.
void TestForm2::twoScansInARow()
{
    open(numbered(3));
    // A carriage return in keyClicks arrives as Return; the second scan is typed straight in,
    // without select-all, so only the selection left by the first look-up makes it replace "2".
    QTest::keyClicks(box("Text6"), "2\r");
    QCOMPARE(shownNumber(), QStringLiteral("2"));
    QTest::keyClicks(box("Text6"), "3\r");
    QCOMPARE(shownNumber(), QStringLiteral("3"));
    QCOMPARE(box("Text6")->text(), QStringLiteral("3"));
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestForm2::cardShowsTheStartOfItsText_data()
{
    QTest::addColumn<QStringList>("steps"); // before the move
    QTest::addColumn<QString>("move"); // a button or menu item; Command6 looks up what typed holds
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // the card on screen afterwards

    // Moves that leave the same card on screen put the same texts into the
    // boxes again, as does a move to a card opened at the same moment; the
    // boxes must still show them from the start.
    QTest::newRow("first on the first card") << QStringList{} << "Command2"
                                             << ""
                                             << "1";
    QTest::newRow("first by menu on the first card") << QStringList{} << "ShouJIl"
                                                     << ""
                                                     << "1";
    QTest::newRow("last on the last card") << QStringList{"Command3"} << "Command3"
                                           << ""
                                           << "3";
    QTest::newRow("last by menu on the last card") << QStringList{"Command3"} << "WEIjiL"
                                                   << ""
                                                   << "3";
    QTest::newRow("previous on the first card") << QStringList{} << "Command5"
                                                << ""
                                                << "1";
    QTest::newRow("next on the last card") << QStringList{"Command3"} << "Command4"
                                           << ""
                                           << "3";
    QTest::newRow("failed look-up") << QStringList{"Command4"} << "Command6"
                                    << "77"
                                    << "2";
    QTest::newRow("look-up of the card on screen") << QStringList{"Command4"} << "Command6"
                                                   << "2"
                                                   << "2";
    QTest::newRow("another card") << QStringList{"Command4"} << "Command4"
                                  << ""
                                  << "3";
}

void TestForm2::cardShowsTheStartOfItsText()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, move);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // Texts wider than their boxes, as a stamped opening date is.
    Cards cards;
    for (const char *n : {"1", "2", "3"})
        cards.append(
            Card{QLatin1String(n), QStringLiteral(u"持卡人的名字很长很长很长很长很长") + QLatin1String(n),
                QStringLiteral(u"2010年09月25日 13时12分46秒"),
                QStringLiteral(u"备注的内容很长很长很长很长很长很长"),
                QStringLiteral("1234567890123456789012345678901234567890")});
    open(cards);
    actAll(steps);

    // A look-up needs its number typed first; "77" finds nothing, so its notice needs an Ok.
    if (move == QLatin1String("Command6")) {
        type("Text6", typed);
        if (typed == QLatin1String("77"))
            m_seams->boxes.answer(MsgResult::Ok);
    }
    act(move);

    QCOMPARE(shownNumber(), shown);
    for (const QString &name : cardBoxes) {
        QVERIFY2(box(name.toLatin1().constData())->cursorPosition() == 0, qPrintable(name));
    }
}

void TestForm2::dateStamp_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("stamp");

    QTest::newRow("afternoon") << QDateTime(QDate(2010, 10, 5), QTime(17, 25, 45))
                               << QStringLiteral(u"2010年10月05日 17时25分45秒");
    // Month and minutes differ, single digits are padded, hours run to 24.
    QTest::newRow("padded") << QDateTime(QDate(2011, 1, 2), QTime(23, 4, 9))
                            << QStringLiteral(u"2011年01月02日 23时04分09秒");
    QTest::newRow("midnight") << QDateTime(QDate(2012, 12, 31), QTime(0, 0, 0))
                              << QStringLiteral(u"2012年12月31日 00时00分00秒");
}

void TestForm2::dateStamp()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, stamp);
    // The pinned clock fixes the stamp: 23:04:09 on 2 January 2011 becomes 2011年01月02日 23时04分09秒,
    // every part padded to two digits and hours counted to 24.
    m_seams->clock.time = now;
    open(numbered(2));
    selectEditMode();

    act("Command11");
    QCOMPARE(box("Text3")->text(), stamp);
    QCOMPARE(box("Text3")->cursorPosition(), 0); // the box shows the year, not the seconds
    // The move to card 2 stores the stamp in the date column of card 1 and nothing else.
    act("Command4");

    Cards expected = numbered(2);
    expected[0][2] = stamp;
    QCOMPARE(storedCards(dbPath()), expected);
}

void TestForm2::refusedWriteKeepsTextAndPosition()
{
    open(numbered(3));
    act("Command4");
    selectEditMode();
    type("Text2", "Qian");
    type("Text5", ""); // the balance may not be empty

    // An empty balance is refused with one message; the window must stay on card 2 with both edits
    // on screen and the file unchanged.
    m_seams->boxes.answer(MsgResult::Ok);
    act("Command4");
    QCOMPARE(m_seams->boxes.shown.size(), 1);
    QVERIFY(!m_seams->boxes.shown.first().message.text.isEmpty());
    QCOMPARE(shownCard(), (QStringList{"2", "Qian", "", "", ""}));
    QCOMPARE(storedCards(dbPath()), numbered(3));

    // Once corrected, the same move stores both edits.
    m_seams->boxes.clear();
    // After the correction the same move stores the holder and the balance together and raises no
    // message.
    type("Text5", "8");
    act("Command4");
    QCOMPARE(shownNumber(), QStringLiteral("3"));
    QCOMPARE(storedCards(dbPath()).at(1), (Card{"2", "Qian", "", "", "8"}));
    QVERIFY(m_seams->boxes.shown.isEmpty());
}

void TestForm2::leavingWritesPendingChange_data()
{
    QTest::addColumn<QString>("how"); // "close" (the close box) or "ENDME"
    QTest::addColumn<bool>("newCard"); // edit a new card instead of the second card
    QTest::addColumn<QString>("balance");
    QTest::addColumn<MsgResult>("giveUp"); // the answer when the write is refused
    QTest::addColumn<bool>("leaves");

    // Ok here means no message is expected; No to the question keeps the window open, Yes gives up
    // the edit and leaves.
    const MsgResult none = MsgResult::Ok, keep = MsgResult::No, giveUp = MsgResult::Yes;
    QTest::newRow("close with an edit") << "close" << false << "66" << none << true;
    QTest::newRow("exit with an edit") << "ENDME" << false << "66" << none << true;
    QTest::newRow("close with a new card") << "close" << true << "66" << none << true;
    QTest::newRow("exit with a new card") << "ENDME" << true << "66" << none << true;
    QTest::newRow("close with a refused edit") << "close" << false << "" << keep << false;
    QTest::newRow("exit with a refused edit") << "ENDME" << false << "" << keep << false;
    QTest::newRow("close, refused edit given up") << "close" << false << "" << giveUp << true;
    // A balance of 51 ones is refused for the new card, as the row's name says, and the change is
    // given up.
    QTest::newRow("exit, refused new card given up")
        << "ENDME" << true << QString(51, u'1') << giveUp << true;
}

void TestForm2::leavingWritesPendingChange()
{
    QFETCH(QString, how);
    QFETCH(bool, newCard);
    QFETCH(QString, balance);
    QFETCH(MsgResult, giveUp);
    QFETCH(bool, leaves);
    // Every row whose write is refused has No or Yes in the giveUp column.
    const bool refused = giveUp != MsgResult::Ok;
    open(numbered(2));
    act("Command4");
    selectEditMode();
    if (newCard) {
        act("Command7");
        QTest::keyClicks(box("Text1"), "9");
    }
    type("Text4", "note");
    type("Text5", balance);

    // Two boxes come up: the reason the write was refused, then the question whether to leave
    // without saving.
    if (refused)
        m_seams->boxes.answer(MsgResult::Ok).answer(giveUp); // the reason, then keep or give up
    bool left = false;
    if (how == QLatin1String("close")) {
        m_window->close();
        // If the window deletes itself on close, the posted deletion runs here and m_window goes
        // null; a window that stayed keeps it set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        left = m_window.isNull();
    } else {
        left = endmeQuits();
    }

    QCOMPARE(left, leaves);
    QCOMPARE(m_seams->boxes.shown.size(), refused ? 2 : 0);
    if (refused) {
        const Message question = m_seams->boxes.shown[1].message;
        QVERIFY2(
            question.text.startsWith(QStringLiteral(u"修改的内容没有保存。")), qPrintable(question.text));
        QCOMPARE(question.buttons, MsgButtons::YesNo);
        QCOMPARE(question.defaultButton, MsgResult::No); // staying is the default
    }
    Cards expected = numbered(2);
    // A new card stores Null for the holder and date, which were never typed; an edited card 2
    // keeps its empty date text.
    if (leaves && !refused && newCard)
        expected.append(Card{"9", "<null>", "<null>", "note", balance});
    else if (leaves && !refused)
        expected[1] = Card{"2", "holder2", "", "note", balance};
    QCOMPARE(storedCards(dbPath()), expected);
    // When the user stays, the unsaved edit and the card number must still be on screen.
    if (!leaves) {
        QVERIFY(m_window->isVisible());
        QCOMPARE(box("Text4")->text(), QStringLiteral("note"));
        QCOMPARE(shownNumber(), newCard ? QStringLiteral("9") : QStringLiteral("2"));
    }
}

void TestForm2::leavingBacksUpTheCards_data()
{
    QTest::addColumn<QString>("how"); // "close" (the close box) or "ENDME"
    QTest::addColumn<int>("cards");
    // What the backup folder holds before: "" nothing (no folder), "today"
    // today's backup already, "many" 31 older backups among files that are
    // not the program's, "file" a file in the folder's place.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("after"); // the backup folder's entries afterwards
    QTest::addColumn<bool>("fails");

    // Backups are named by day; today's name follows the clock the seams pin.
    const QString today = QStringLiteral("toludatayinba-20101005.mdb"); // the pinned clock's day
    QStringList many;
    // Days 03 to 31 plus today make the 30 newest backups kept; of the 31 old files written, 01
    // and 02 must go, while the foreign entries stay and the half copy vanishes from the listing.
    for (int day = 3; day <= 31; ++day)
        many.append(QStringLiteral("toludatayinba-201008%1.mdb").arg(day, 2, 10, QLatin1Char('0')));
    many << today << foreignBackupEntries();
    many.sort();

    QTest::newRow("closed") << "close" << 3 << "" << QStringList{today} << false;
    QTest::newRow("退出程序") << "ENDME" << 3 << "" << QStringList{today} << false;
    // With no cards nothing is backed up and the folder is not created.
    QTest::newRow("no cards, no backup") << "close" << 0 << "" << QStringList{} << false;
    QTest::newRow("once a day") << "close" << 3 << "today" << QStringList{today} << false;
    QTest::newRow("newest 30 kept, nothing else touched") << "ENDME" << 3 << "many" << many << false;
    // A file where the folder should be makes the backup fail with a warning, but the window still
    // closes and the file is left as it was.
    QTest::newRow("folder in the way") << "close" << 3 << "file" << QStringList{} << true;
}

void TestForm2::leavingBacksUpTheCards()
{
    QFETCH(QString, how);
    QFETCH(int, cards);
    QFETCH(QString, before);
    QFETCH(QStringList, after);
    QFETCH(bool, fails);
    const QDir data(m_seams->appDir.path());
    const QString folder = data.filePath(QStringLiteral("backups"));
    const QString today = QDir(folder).filePath(QStringLiteral("toludatayinba-20101005.mdb"));
    if (before == QLatin1String("file"))
        QVERIFY(writeBytes(folder, "not a folder"));
    if (before == QLatin1String("today")) {
        QVERIFY(data.mkdir(QStringLiteral("backups")));
        QVERIFY(writeBytes(today, "made earlier today"));
    }
    if (before == QLatin1String("many")) {
        QVERIFY(data.mkdir(QStringLiteral("backups")));
        for (int day = 1; day <= 31; ++day)
            QVERIFY(writeBytes(
                QDir(folder).filePath(
                    QStringLiteral("toludatayinba-201008%1.mdb").arg(day, 2, 10, QLatin1Char('0'))),
                "old"));
        for (const QString &name : foreignBackupEntries()) {
            if (name == foreignBackupEntries().last())
                QVERIFY(QDir(folder).mkdir(name));
            else
                QVERIFY(writeBytes(QDir(folder).filePath(name), "not the program's"));
        }
        // A copy cut off when the program was killed.
        QVERIFY(
            writeBytes(QDir(folder).filePath(QStringLiteral(".toludatayinba-20100901.mdb.a1B2c3")), "half"));
    }
    open(numbered(cards));
    // The edit typed on screen must be stored before the backup is taken, so the backup holds it
    // too.
    if (cards > 0) {
        // The edit on screen is stored first, and is in the backup.
        selectEditMode();
        type("Text4", QStringLiteral("kept"));
        typeText(box("Text4"), QStringLiteral(u"备份前"));
    }
    // Bytes at the folder's path before leaving, compared in the failing case to prove the
    // blocking file was not touched.
    const QByteArray fileBefore = fileBytes(folder);
    if (fails)
        m_seams->boxes.answer(MsgResult::Ok);

    bool left = false;
    if (how == QLatin1String("close")) {
        m_window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        left = m_window.isNull();
    } else {
        left = endmeQuits();
    }
    QVERIFY(left); // a backup never keeps the user from leaving

    const Cards stored = storedCards(dbPath());
    if (cards > 0)
        QCOMPARE(stored.first().at(3), QStringLiteral(u"kept备份前"));
    if (fails) {
        QCOMPARE(m_seams->boxes.shown.size(), 1);
        const Message told = m_seams->boxes.shown.first().message;
        QCOMPARE(told.title, toluTitle());
        QCOMPARE(told.icon, MsgIcon::Warning);
        QCOMPARE(told.buttons, MsgButtons::Ok);
        // The warning names the folder in native separators and says the card data itself is
        // unaffected.
        QVERIFY2(told.text.contains(QDir::toNativeSeparators(folder))
                && told.text.contains(QStringLiteral(u"积分卡数据没有受到影响")),
            qPrintable(told.text));
        QCOMPARE(fileBytes(folder), fileBefore);
        return;
    }
    QCOMPARE(m_seams->boxes.shown.size(), 0);
    // No folder is acceptable only when no entries are expected, as in the row without cards.
    if (!QFileInfo::exists(folder)) {
        QCOMPARE(after, QStringList());
        return;
    }
    QCOMPARE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), after);
    // A backup already made today is left as it was: at most one backup per day.
    if (before == QLatin1String("today")) {
        QCOMPARE(fileBytes(today), QByteArray("made earlier today"));
    } else {
        // A whole copy of the cards as they were stored when the window went.
        QCOMPARE(storedCards(today), stored);
        // The backup is a whole, sound database, not a partial copy.
        QCOMPARE(Peer(today).value(QStringLiteral("PRAGMA integrity_check")), QVariant(QStringLiteral("ok")));
    }
}

void TestForm2::otherWindows()
{
    open(numbered(1));

    // The change-password window is modal and has no owner.
    QString modalClass;
    // Starts as the window itself, so if no modal window appears the comparison with nullptr
    // fails.
    QWidget *modalOwner = m_window;
    // Runs inside the modal window's own event loop, records its class and parent, and closes it
    // so that act can return.
    QTimer::singleShot(0, m_window, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modalClass = QLatin1String(modal->metaObject()->className());
            modalOwner = modal->parentWidget();
            modal->close();
        }
    });
    act("XGKL");
    QCOMPARE(modalClass, QStringLiteral("Form3"));
    QCOMPARE(modalOwner, nullptr);

    // The About window is owned by this window, which stays usable.
    act("GUANYU");
    GuanYu1 *about = m_seams->windows.existing<GuanYu1>();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->parentWidget(), m_window.data());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    act("Command4");

    // Exit ends the program while the About window is open.
    QVERIFY(endmeQuits());
}

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
