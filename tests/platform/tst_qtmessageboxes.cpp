// The real message boxes, shown modally and answered through the event loop
// the way a user would: by button, Enter, Esc or the access key.

#include "platform/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// These are the ways a user might dismiss a box. The last two try Esc or closing the window first,
// then answer with Y.
enum class Answer { ClickYes, ClickNo, ClickOk, Enter, Escape, KeyY, KeyN, EscapeThenKeyY, CloseThenKeyY };

// What the box looked like when it came up.
struct Seen {
    // The timer's lambda fills these in from the live box before it sends the answer.
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList captions;
    QString defaultCaption;
    bool modal = false;
    bool closedBeforeAnswer = false; // Esc or closing took the box away
    // The width as shown is compared with the width of the title text.
    int width = 0;
};

// Matches the caption exactly, including its & access-key marker. Returns nullptr when no button
// has that text.
QPushButton *buttonWithText(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

// Polls until the box is the active modal widget, records it and answers.
void answerWhenShown(Answer answer, Seen *seen)
{
    // The timer is parented to qApp so it outlives this function. It must be started before
    // show(), because show() blocks in the modal loop and only events like this timer's run
    // meanwhile.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Until a visible message box is the active modal widget, each tick does nothing and
        // polling goes on.
        if (!box || !box->isVisible())
            return;
        // Stopping the timer makes the lambda act only once. deleteLater is used because the timer
        // is still emitting its own timeout signal.
        timer->stop();
        timer->deleteLater();
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->modal = box->isModal();
        seen->width = box->width();
        for (QAbstractButton *b : box->buttons())
            seen->captions.append(b->text());
        // The captions are sorted so that the comparison does not depend on the order the box lays
        // out its buttons.
        seen->captions.sort();
        if (QPushButton *d = box->defaultButton())
            seen->defaultCaption = d->text();

        switch (answer) {
        case Answer::ClickYes:
            QTest::mouseClick(buttonWithText(box, QStringLiteral(u"是(&Y)")), Qt::LeftButton);
            break;
        case Answer::ClickNo:
            QTest::mouseClick(buttonWithText(box, QStringLiteral(u"否(&N)")), Qt::LeftButton);
            break;
        case Answer::ClickOk:
            QTest::mouseClick(buttonWithText(box, QStringLiteral(u"确定")), Qt::LeftButton);
            break;
        case Answer::Enter: QTest::keyClick(box, Qt::Key_Return); break;
        case Answer::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
        case Answer::KeyY: QTest::keyClick(box, Qt::Key_Y); break;
        case Answer::KeyN: QTest::keyClick(box, Qt::Key_N); break;
        case Answer::EscapeThenKeyY: // a question is not answered by Esc
            QTest::keyClick(box, Qt::Key_Escape);
            // This records whether Esc took the box away, then sends Y. A Yes result shows that
            // the box was still open and Y answered it.
            seen->closedBeforeAnswer = !box->isVisible();
            QTest::keyClick(box, Qt::Key_Y);
            break;
        case Answer::CloseThenKeyY: // nor by closing its window
            box->close();
            seen->closedBeforeAnswer = !box->isVisible();
            QTest::keyClick(box, Qt::Key_Y);
            break;
        }
    });
    timer->start();
}

} // namespace

class TestQtMessageBoxes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsAndAnswersARealBox_data();
    void showsAndAnswersARealBox();
    void shortMessageLeavesRoomForTheTitle();
};

void TestQtMessageBoxes::showsAndAnswersARealBox_data()
{
    // The enums travel as ints so no extra metatype registration is needed. They are cast back
    // when the row runs.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("expected");

    const int yesNo = int(MsgButtons::YesNo), ok = int(MsgButtons::Ok);
    const int none = int(MsgIcon::None), warning = int(MsgIcon::Warning), critical = int(MsgIcon::Critical);
    const int Y = int(MsgResult::Yes), N = int(MsgResult::No), O = int(MsgResult::Ok);
    QTest::newRow("question, Yes clicked") << yesNo << none << Y << int(Answer::ClickYes) << Y;
    QTest::newRow("question, No clicked") << yesNo << none << Y << int(Answer::ClickNo) << N;
    QTest::newRow("question, Enter takes default Yes") << yesNo << none << Y << int(Answer::Enter) << Y;
    QTest::newRow("question, Enter takes default No") << yesNo << none << N << int(Answer::Enter) << N;
    // The default is No, yet Yes is expected. Esc must neither close the box nor return the
    // default, so the Y that follows gives the answer.
    QTest::newRow("question, Esc does not answer") << yesNo << none << N << int(Answer::EscapeThenKeyY) << Y;
    QTest::newRow("question, closing does not answer")
        << yesNo << none << N << int(Answer::CloseThenKeyY) << Y;
    QTest::newRow("question, access key Y") << yesNo << none << N << int(Answer::KeyY) << Y;
    QTest::newRow("question, access key N") << yesNo << none << Y << int(Answer::KeyN) << N;
    QTest::newRow("warning, OK clicked") << ok << warning << O << int(Answer::ClickOk) << O;
    QTest::newRow("error, Enter") << ok << critical << O << int(Answer::Enter) << O;
    QTest::newRow("notice, Esc") << ok << none << O << int(Answer::Escape) << O;
}

void TestQtMessageBoxes::showsAndAnswersARealBox()
{
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(int, defaultButton);
    QFETCH(int, answer);
    QFETCH(int, expected);

    const Message message{QStringLiteral(u"数据库文件 toludatayinba.mdb 不在主目录"), toluTitle(),
        MsgButtons(buttons), MsgIcon(icon), MsgResult(defaultButton)};
    // The shown parent gives the box a real window to be modal over.
    QWidget parent;
    parent.show();
    Seen seen;
    // The answer is armed before the call because boxes.show blocks until the box is answered.
    answerWhenShown(Answer(answer), &seen);

    QtMessageBoxes boxes;
    const MsgResult result = boxes.show(&parent, message);

    QVERIFY(seen.shown);
    QCOMPARE(seen.title, message.title);
    QCOMPARE(seen.text, message.text);
    QVERIFY(seen.modal);
    // Qt's icons are listed in the order None, Warning, Critical, the three MsgIcon values the
    // rows use, and indexed by the row's icon value.
    const QMessageBox::Icon qtIcon[] = {QMessageBox::NoIcon, QMessageBox::Warning, QMessageBox::Critical};
    QCOMPARE(seen.icon, qtIcon[icon]);
    if (message.buttons == MsgButtons::YesNo) {
        // The expected captions are in sorted order, as Seen keeps them.
        QCOMPARE(seen.captions, QStringList({QStringLiteral(u"否(&N)"), QStringLiteral(u"是(&Y)")}));
        QCOMPARE(seen.defaultCaption,
            message.defaultButton == MsgResult::Yes ? QStringLiteral(u"是(&Y)") : QStringLiteral(u"否(&N)"));
    } else {
        QCOMPARE(seen.captions, QStringList{QStringLiteral(u"确定")});
        QCOMPARE(seen.defaultCaption, QStringLiteral(u"确定"));
    }
    QCOMPARE(result, MsgResult(expected));
    // Esc or closing must not have removed the box before an answer came.
    QVERIFY(!seen.closedBeforeAnswer);
    // No modal widget may remain once show has returned.
    QVERIFY(!QApplication::activeModalWidget());
}

// A box is as wide as its title needs, however short its text: the title
// bar must show "Tolu提示" whole.
void TestQtMessageBoxes::shortMessageLeavesRoomForTheTitle()
{
    Seen seen;
    answerWhenShown(Answer::Enter, &seen);
    QtMessageBoxes boxes;
    // With no parent, the box still comes up as the active modal widget that the timer is waiting
    // for.
    boxes.show(nullptr, Message{QStringLiteral(u"不能空"), toluTitle(), MsgButtons::Ok, MsgIcon::Warning});
    QVERIFY(seen.shown);
    // The width must be at least the title text's width plus 100 pixels. The actual width is
    // printed on failure.
    QVERIFY2(seen.width >= QFontMetrics(QApplication::font()).horizontalAdvance(toluTitle()) + 100,
        qPrintable(QString::number(seen.width)));
}

// QTEST_MAIN creates a QApplication, which the widgets need, unlike the GUI-less main in the other
// tests.
QTEST_MAIN(TestQtMessageBoxes)
#include "tst_qtmessageboxes.moc"
