// The About window: dragging by the background, one window however often it
// is opened, closing on "确定", the home-page link, and its controls.

#include "about/GuanYu1.h"
#include "platform/Artwork.h"
#include "platform/Controls.h"
#include "support/Control.h"
#include "support/FakeSeams.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

namespace {

// One step of a drag: the pointer at a screen point with these buttons held.
struct Step {
    QPoint pointer;
    Qt::MouseButtons held;
};

// Every test moves the About window here before acting, and drag expectations are offsets from it.
const QPoint Start(100, 80);

} // namespace

// Registered so that QList<Step> can serve as a data column.
Q_DECLARE_METATYPE(Step)

namespace {

// Sends the event straight to the widget rather than through the window system, so the widget
// itself gets it even where a child lies under the point. The local point is the global one less
// pos(), which holds only for a top-level window.
void sendMouse(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    const QPointF local = global - w->pos();
    QMouseEvent event(type, local, local, QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The cursor shape a widget shows, compared by its picture and hot spot.
bool showsHand(QWidget *w)
{
    // A bitmap cursor with the same picture and hot spot as handCursor() passes; a stock
    // Qt::PointingHandCursor fails because its shape is not BitmapCursor.
    const QCursor c = w->cursor();
    const QCursor hand = handCursor();
    return c.shape() == Qt::BitmapCursor && c.hotSpot() == hand.hotSpot()
        && c.pixmap().toImage() == hand.pixmap().toImage();
}

} // namespace

class TestGuanYu1 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void dragFollowsTheGrabbedPoint_data();
    void dragFollowsTheGrabbedPoint();
    void pressOnAControlNeverDrags_data();
    void pressOnAControlNeverDrags();
    void oneWindowHoweverOftenOpened();
    void ownerControlsStayPlainWidgets_data();
    void ownerControlsStayPlainWidgets();
    void label3ClosesAndTheNextOpenLoadsAFreshWindow();
    void label4OpensTheHomePageAndStaysOpen();
    void failedLaunchIsReportedOnce();
    void windowAndControlsAsGiven();
    void focusRunsText1Text2();

private:
    TestSeams *m_fakes = nullptr;
    QWidget *m_owner = nullptr;
};

// Each test gets fresh fakes and a shown owner, so the About window has a native window to stay
// above.
void TestGuanYu1::init()
{
    m_fakes = new TestSeams;
    m_owner = new QWidget;
    m_owner->resize(300, 200);
    m_owner->show();
}

void TestGuanYu1::cleanup()
{
    // A message box that the fakes did not expect fails the test.
    QCOMPARE(m_fakes->boxes.problems(), QString());
    delete m_owner;
    // The owner goes first, taking any About window parented to it. Deferred deletions run next,
    // before the fakes that those windows use are deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_fakes;
}

void TestGuanYu1::dragFollowsTheGrabbedPoint_data()
{
    QTest::addColumn<Qt::MouseButton>("pressButton"); // NoButton: no press on the window
    QTest::addColumn<QPoint>("pressAt"); // client coordinates
    QTest::addColumn<QList<Step>>("moves");
    QTest::addColumn<QList<QPoint>>("expected"); // window position after each move

    // Shorthands for the buttons held during a move; none means a move with no button down.
    const Qt::MouseButtons L = Qt::LeftButton, R = Qt::RightButton, M = Qt::MiddleButton, none = {};
    const QPoint grab(40, 20);
    const QPoint g = Start + grab; // the pointer where it pressed

    // The window moves by the pointer's movement from the press point, e.g. a pointer at g + (10,
    // 5) puts the window at (110, 85).
    QTest::newRow("left drag moves by the pointer's movement")
        << Qt::LeftButton << grab << QList<Step>{{g + QPoint(10, 5), L}, {g + QPoint(-30, 17), L}}
        << QList<QPoint>{Start + QPoint(10, 5), Start + QPoint(-30, 17)};
    // A move with no button held leaves the window where the last drag left it.
    QTest::newRow("releasing the button stops the drag")
        << Qt::LeftButton << grab << QList<Step>{{g + QPoint(10, 5), L}, {g + QPoint(60, 60), none}}
        << QList<QPoint>{Start + QPoint(10, 5), Start + QPoint(10, 5)};
    QTest::newRow("other buttons held as well")
        << Qt::LeftButton << grab << QList<Step>{{g + QPoint(-7, 3), L | R | M}}
        << QList<QPoint>{Start + QPoint(-7, 3)};
    // A pointer at (5, 5) that grabbed at (40, 20) puts the window at (-35, -15); it is not
    // clamped to the screen.
    QTest::newRow("off the screen's top left")
        << Qt::LeftButton << grab << QList<Step>{{QPoint(5, 5), L}} << QList<QPoint>{QPoint(5, 5) - grab};
    QTest::newRow("right or middle alone leaves the window in place")
        << Qt::RightButton << grab << QList<Step>{{g + QPoint(30, 30), R}, {g + QPoint(9, 1), M}}
        << QList<QPoint>{Start, Start};
    // The window jumps so that the last recorded point, (0, 0) before any
    // press, comes under the pointer, and then follows it.
    QTest::newRow("drag that began elsewhere uses (0, 0)")
        << Qt::NoButton << QPoint() << QList<Step>{{QPoint(300, 200), L}, {QPoint(310, 195), L}}
        << QList<QPoint>{QPoint(300, 200), QPoint(310, 195)};
    // With no left press recorded, a left-held move puts the window's top left corner under the
    // pointer.
    QTest::newRow("right press records nothing")
        << Qt::RightButton << grab << QList<Step>{{QPoint(300, 200), L}} << QList<QPoint>{QPoint(300, 200)};
    QTest::newRow("middle press records nothing")
        << Qt::MiddleButton << grab << QList<Step>{{QPoint(300, 200), L}} << QList<QPoint>{QPoint(300, 200)};
    // A move with no button held does not clear the point, so the later left-held move at (300,
    // 200) still uses the grab and gives (260, 180).
    QTest::newRow("drag from elsewhere uses the last left press")
        << Qt::LeftButton << grab << QList<Step>{{g, none}, {QPoint(300, 200), none}, {QPoint(300, 200), L}}
        << QList<QPoint>{Start, Start, QPoint(300, 200) - grab};
}

void TestGuanYu1::dragFollowsTheGrabbedPoint()
{
    QFETCH(Qt::MouseButton, pressButton);
    QFETCH(QPoint, pressAt);
    QFETCH(QList<Step>, moves);
    QFETCH(QList<QPoint>, expected);

    GuanYu1 *about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    about->move(Start);
    if (pressButton != Qt::NoButton) {
        const QPoint global = Start + pressAt;
        sendMouse(about, QEvent::MouseButtonPress, global, pressButton, pressButton);
        // The press point is kept in twips, so a grab at (40, 20) reads (600, 300). A right or
        // middle press leaves it at (0, 0).
        const QPoint recorded = pressButton == Qt::LeftButton ? pressAt * 15 : QPoint();
        QCOMPARE(about->downPoint(), recorded);
    }
    for (qsizetype i = 0; i < moves.size(); ++i) {
        sendMouse(about, QEvent::MouseMove, moves[i].pointer, Qt::NoButton, moves[i].held);
        QCOMPARE(about->pos(), expected[i]);
    }
    // Dragging never changes the size.
    QCOMPARE(about->size(), QSize(305, 185));
}

void TestGuanYu1::pressOnAControlNeverDrags_data()
{
    QTest::addColumn<QString>("control"); // empty: the background
    QTest::addColumn<bool>("drags");

    QTest::newRow("background") << QString() << true;
    QTest::newRow("Label1") << QStringLiteral("Label1") << false;
    QTest::newRow("Label2") << QStringLiteral("Label2") << false;
    QTest::newRow("Label4") << QStringLiteral("Label4") << false;
    QTest::newRow("Text1") << QStringLiteral("Text1") << false;
    QTest::newRow("Text2") << QStringLiteral("Text2") << false;
}

void TestGuanYu1::pressOnAControlNeverDrags()
{
    QFETCH(QString, control);
    QFETCH(bool, drags);

    GuanYu1 *about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    about->move(Start);
    // The window must be exposed because the presses below go through its native window.
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QWindow *window = about->windowHandle();

    // Through the window system's route, so that the press goes to whatever
    // lies under the pointer.
    QPoint at(150, 12); // plain background between the labels
    if (!control.isEmpty()) {
        QWidget *w = ::control<QWidget>(about, control);
        QVERIFY(w);
        // A point 3 pixels inside the control, in window coordinates.
        at = w->mapTo(about, QPoint(3, 3));
    }
    // Confirms that the background point has no child under it and that each control's point lands
    // on a widget.
    QCOMPARE(about->childAt(at) == nullptr, control.isEmpty());
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // The move is in window coordinates, so a window that follows it keeps the pointer over the
    // same spot.
    QTest::mouseMove(window, at + QPoint(20, 10));
    // The pointer stays where it is on the screen; the window may have moved
    // under it.
    QTest::mouseRelease(window, Qt::LeftButton, {}, Start + at + QPoint(20, 10) - about->pos());

    // Only a press on the background drags the window by the pointer's (20, 10).
    QCOMPARE(about->pos(), drags ? Start + QPoint(20, 10) : Start);
    // Label4 opens the home page when clicked, so one launch shows the press reached it rather
    // than the window.
    QCOMPARE(m_fakes->launcher.opened.size(), control == QStringLiteral("Label4") ? 1 : 0);
}

void TestGuanYu1::oneWindowHoweverOftenOpened()
{
    QPointer<GuanYu1> first = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    first->move(Start);
    // Each further open returns the window already shown.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(GuanYu1::showOwnedBy(m_fakes->seams(), m_owner), first.data());

    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<GuanYu1 *>(w) ? 1 : 0;
    QCOMPARE(count, 1);
    QVERIFY(first->isVisible());
    QCOMPARE(first->pos(), Start); // brought forward, not loaded again
    QCOMPARE(first->windowHandle()->transientParent(), m_owner->windowHandle()); // kept above its owner

    // Opened from another window, it stays above that one instead.
    QWidget other;
    other.show();
    QCOMPARE(GuanYu1::showOwnedBy(m_fakes->seams(), &other), first.data());
    // Opened from another window, the same window is re-parented to it.
    QCOMPARE(first->parentWidget(), &other);
    QCOMPARE(first->windowHandle()->transientParent(), other.windowHandle());
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    // Deleted while `other`, its parent on the stack, is still alive.
    delete first.data();
}

// Only top-level windows have a native window of their own. Opening the
// About window must not turn the controls of the window that opens it (or
// its own) into native windows: each would then be a window of the desktop
// of its own, painted and moved apart from its window.
void TestGuanYu1::ownerControlsStayPlainWidgets_data()
{
    QTest::addColumn<int>("opens"); // how often the About window is opened
    QTest::newRow("opened once") << 1;
    QTest::newRow("opened again while open") << 2;
}

void TestGuanYu1::ownerControlsStayPlainWidgets()
{
    QFETCH(int, opens);
    // A box with widgets of its own, and a control added after the opening.
    new QTextEdit(m_owner);
    // A QPointer, so a window that deletes itself reads as null.
    QPointer<GuanYu1> about;
    for (int i = 0; i < opens; ++i)
        about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    // Added after the opening, so controls created later are checked too.
    new QLineEdit(m_owner);
    QVERIFY(about && about->windowHandle());
    QCOMPARE(about->windowHandle()->transientParent(), m_owner->windowHandle());

    QList<QWidget *> controls = m_owner->findChildren<QWidget *>();
    controls += about->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(controls)) {
        // Top-level windows, the About window among them, have native windows of their own by
        // rule.
        if (w->isWindow())
            continue;
        QVERIFY2(!w->testAttribute(Qt::WA_NativeWindow), w->metaObject()->className());
        // A zero internal id shows that no native window was created for the control.
        QVERIFY2(!w->internalWinId(), w->metaObject()->className());
    }
    delete about.data();
}

void TestGuanYu1::label3ClosesAndTheNextOpenLoadsAFreshWindow()
{
    QPointer<GuanYu1> first = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    auto *label3 = control<CaptionLabel>(first, "Label3");
    // Label3 closes the window; by the next line it may already be hidden or deleted.
    QTest::mouseClick(label3, Qt::LeftButton);
    QVERIFY(!first || !first->isVisible());

    // Opened again at once, before the closed window is gone: a fresh one.
    QPointer<GuanYu1> second = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    // Opening again disposes of the closing window rather than reusing it.
    QVERIFY(first.isNull());
    QVERIFY(second->isVisible());
    // A fresh window starts with no recorded press.
    QCOMPARE(second->downPoint(), QPoint(0, 0));

    // The signal is emitted directly, without a mouse event, to check that the click alone closes
    // the window.
    Q_EMIT control<CaptionLabel>(second, "Label3")->clicked();
    // The window is deleted later, so the test waits for the pointer to clear.
    QTRY_VERIFY(second.isNull());
    // The registry no longer hands out the closed window.
    QVERIFY(!m_fakes->windows.existing<GuanYu1>());
    QVERIFY(m_owner->isVisible());
}

void TestGuanYu1::label4OpensTheHomePageAndStaysOpen()
{
    GuanYu1 *about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    QTest::mouseClick(control<CaptionLabel>(about, "Label4"), Qt::LeftButton);
    // Exactly one launch, of the home page address, and no message box.
    QCOMPARE(m_fakes->launcher.opened, QStringList{homePageAddress()});
    QVERIFY(m_fakes->boxes.shown.isEmpty());
    QVERIFY(about->isVisible());
}

void TestGuanYu1::failedLaunchIsReportedOnce()
{
    // The fake launcher fails, and the one box expected is answered with Ok in advance.
    m_fakes->launcher.fail = true;
    m_fakes->boxes.answer(MsgResult::Ok);
    GuanYu1 *about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    QTest::mouseClick(control<CaptionLabel>(about, "Label4"), Qt::LeftButton);

    QCOMPARE(m_fakes->boxes.shown.size(), 1);
    const Message &m = m_fakes->boxes.shown[0].message;
    QCOMPARE(m.title, toluTitle());
    QCOMPARE(m.icon, MsgIcon::Critical);
    QCOMPARE(m.buttons, MsgButtons::Ok);
    // The message carries both the launcher's failure text and the address it could not open.
    QVERIFY2(m.text.contains(QStringLiteral("no browser")) && m.text.contains(homePageAddress()),
        qPrintable(m.text));
    // The error box belongs to the About window, which stays open.
    QCOMPARE(m_fakes->boxes.shown[0].parent, about);
    QVERIFY(about->isVisible());
}

void TestGuanYu1::windowAndControlsAsGiven()
{
    GuanYu1 *about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->objectName(), QStringLiteral("GuanYu1"));
    QCOMPARE(about->windowTitle(), QStringLiteral(u"关于"));
    QVERIFY(about->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(about->isWindow());
    QCOMPARE(about->parentWidget(), m_owner);
    QCOMPARE(about->size(), QSize(305, 185));
    // Centred on its screen to within one pixel, which allows for odd differences in size.
    const QRect screen = about->screen()->geometry();
    QVERIFY(qAbs(about->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(about->geometry().center().y() - screen.center().y()) <= 1);

    auto label = [&](const char *name) { return control<CaptionLabel>(about, name); };
    QCOMPARE(label("Label2")->text(), QStringLiteral(u"Tolu积分卡积分管理系统"));
    QCOMPARE(label("Label2")->pos(), QPoint(8, 24));
    QCOMPARE(label("Label2")->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    QCOMPARE(label("Label1")->text(), QStringLiteral(u"Tolu系类软件"));
    QCOMPARE(label("Label1")->pos(), QPoint(224, 24));
    QCOMPARE(label("Label1")->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QCOMPARE(label("Label4")->text(), QStringLiteral(u"Ketra工作室主页"));
    QCOMPARE(label("Label4")->pos(), QPoint(16, 160));
    QCOMPARE(label("Label4")->palette().color(QPalette::WindowText), QColor(0, 0, 192));
    QVERIFY(label("Label4")->font().underline());
    QCOMPARE(label("Label4")->font().pointSize(), 9);
    // Label4 is sized to fit its text exactly.
    QCOMPARE(label("Label4")->size(), label("Label4")->sizeHint());
    QCOMPARE(label("Label3")->text(), QStringLiteral(u"确定"));
    QCOMPARE(label("Label3")->geometry(), QRect(256, 160, 33, 17));
    QVERIFY(showsHand(label("Label3")));
    QVERIFY(showsHand(label("Label4")));
    QVERIFY(!showsHand(about));

    auto box = [&](const char *name) { return control<QTextEdit>(about, name); };
    QCOMPARE(box("Text1")->geometry(), QRect(8, 40, 281, 41));
    QCOMPARE(box("Text2")->geometry(), QRect(8, 88, 281, 65));
    // Splitting on line breaks gives one more part than there are ended lines, and the last part
    // is empty.
    const QStringList contact = box("Text1")->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(contact.size(), 4); // three lines, each ended by a line break
    QCOMPARE(contact[0], QStringLiteral(u"作者联系方式"));
    QVERIFY(contact[3].isEmpty());
    const QStringList notice = box("Text2")->toPlainText().split(QLatin1Char('\n'));
    // Five ended lines give six parts.
    QCOMPARE(notice.size(), 6);
    QVERIFY(notice[5].isEmpty());
    for (const char *name : {"Text1", "Text2"}) {
        QTextEdit *b = box(name);
        QVERIFY(b->isReadOnly());
        QCOMPARE(b->palette().color(QPalette::Base), QColor(192, 192, 255));
        // Every line shows without scrolling, whichever face stands in.
        QTextCursor end(b->document());
        // End lies in the empty block after the final line break. PreviousBlock and EndOfBlock
        // step back to the end of the last line of text, and its cursor rectangle must fit within
        // the viewport's height.
        end.movePosition(QTextCursor::End);
        end.movePosition(QTextCursor::PreviousBlock);
        end.movePosition(QTextCursor::EndOfBlock);
        QVERIFY2(b->cursorRect(end).bottom() <= b->viewport()->height(), name);
    }

    // Background and the four frame lines, clipped at the right and bottom.
    const QImage shot = about->grab().toImage();
    // A point inside the top edge, clear of the labels, shows the background colour.
    QCOMPARE(QColor(shot.pixel(150, 5)), QColor(192, 192, 255));
    // The frame lines lie on the first and last row and column, 184 and 304 for a 305 by 185
    // window.
    for (const QPoint &edge : {QPoint(150, 0), QPoint(150, 184), QPoint(0, 100), QPoint(304, 100)})
        QCOMPARE(QColor(shot.pixel(edge)), QColor(Qt::black));
}

void TestGuanYu1::focusRunsText1Text2()
{
    GuanYu1 *about = GuanYu1::showOwnedBy(m_fakes->seams(), m_owner);
    // The window must be active before focus can be read.
    QVERIFY(QTest::qWaitForWindowActive(about));
    // Focus starts in Text1, and Tab goes only between the two boxes, so the labels never take
    // focus.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));
    // Read-only: typing changes nothing.
    const QString before = control<QTextEdit>(about, "Text1")->toPlainText();
    // Typed into the read-only box that has focus.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
    QCOMPARE(control<QTextEdit>(about, "Text1")->toPlainText(), before);
}

// Widgets need a full QApplication, which QTEST_MAIN provides.
QTEST_MAIN(TestGuanYu1)
#include "tst_guanyu1.moc"
