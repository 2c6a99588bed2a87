// Building a window's controls from a table: containers, twips geometry,
// labels sized to their caption, tab order by tab index, and labels that
// click without letting the press through to the window.

#include "platform/Controls.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

namespace {

// A window that counts the presses that reach its own background.
class CountingWindow : public QWidget {
public:
    // Presses that reach the window's own background; labelClicks expects none.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        // Accepted so the press goes no further up.
        event->accept();
    }
};

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildsTheTableInTwips();
    void tabOrderFollowsTabIndexAndSkipsLabels();
    void autoSizedLabelFollowsItsCaption();
    void labelClicks_data();
    void labelClicks();
    void frameLineRunsThroughTheCaptionsMiddle_data();
    void frameLineRunsThroughTheCaptionsMiddle();
    void optionsAndCheckBoxesCoverTheFrameLine_data();
    void optionsAndCheckBoxesCoverTheFrameLine();
};

namespace {

// Six controls with positions and sizes in twips; container names the frame that parents a
// control, and tab indices run 0 to 5 out of list order.
ControlSet buildSample(QWidget *window)
{
    // clang-format off
    return buildControls(window, {
        { .name = QStringLiteral("Frame1"), .kind = ControlKind::Frame, .caption = QStringLiteral(u"查询"),
          .left = 120, .top = 120, .width = 4575, .height = 615, .tabIndex = 5 },
        { .name = QStringLiteral("Text6"), .kind = ControlKind::TextBox, .caption = QStringLiteral("1"),
          .left = 120, .top = 240, .width = 2535, .height = 270, .tabIndex = 0,
          .container = QStringLiteral("Frame1") },
        { .name = QStringLiteral("Command6"), .kind = ControlKind::Button, .caption = QStringLiteral(u"查询"),
          .left = 3240, .top = 240, .width = 975, .height = 270, .tabIndex = 3,
          .container = QStringLiteral("Frame1") },
        { .name = QStringLiteral("Label1"), .caption = QStringLiteral(u"积分卡号："),
          .left = 120, .top = 960, .width = 900, .height = 180, .tabIndex = 1,
          .textColour = QColor(0, 128, 0), .autoSize = true },
        { .name = QStringLiteral("Text1"), .kind = ControlKind::TextBox,
          .left = 120, .top = 1200, .width = 2295, .height = 270, .tabIndex = 4, .readOnly = true },
        { .name = QStringLiteral("Text2"), .kind = ControlKind::TextBox, .caption = QStringLiteral("a\nb\n"),
          .left = 120, .top = 1800, .width = 2295, .height = 600, .tabIndex = 2,
          .multiLine = true, .readOnly = true },
    });
    // clang-format on
}

} // namespace

void TestControls::buildsTheTableInTwips()
{
    QWidget window;
    const ControlSet set = buildSample(&window);

    // all() holds every control, the frame and the label included.
    QCOMPARE(set.all().size(), 6);
    auto *frame = set.get<QGroupBox>(QStringLiteral("Frame1"));
    auto *text6 = set.get<QLineEdit>(QStringLiteral("Text6"));
    QVERIFY(frame && text6);
    QCOMPARE(text6->objectName(), QStringLiteral("Text6"));
    // A control with a container is a child of that frame, so its geometry is relative to the
    // frame.
    QCOMPARE(text6->parentWidget(), frame);
    QCOMPARE(text6->text(), QStringLiteral("1"));
    // Twips divide by 15: 120 → 8, 240 → 16, 2535 → 169, 270 → 18.
    QCOMPARE(text6->geometry(), QRect(8, 16, 169, 18));
    // 4575 / 15 = 305 and 615 / 15 = 41.
    QCOMPARE(frame->geometry(), QRect(8, 8, 305, 41));
    // The button must be neither default nor auto-default.
    QCOMPARE(set.get<QPushButton>(QStringLiteral("Command6"))->isDefault(), false);
    QCOMPARE(set.get<QPushButton>(QStringLiteral("Command6"))->autoDefault(), false);
    QVERIFY(set.get<QLineEdit>(QStringLiteral("Text1"))->isReadOnly());
    QCOMPARE(set.get<QTextEdit>(QStringLiteral("Text2"))->toPlainText(), QStringLiteral("a\nb\n"));
    QCOMPARE(set.get<CaptionLabel>(QStringLiteral("Label1"))->palette().color(QPalette::WindowText),
        QColor(0, 128, 0));
    // A name of the wrong kind or of no control gives no control.
    QVERIFY(!set.get<QPushButton>(QStringLiteral("Text6")));
    QVERIFY(!set.widget(QStringLiteral("Text9")));
}

void TestControls::tabOrderFollowsTabIndexAndSkipsLabels()
{
    QWidget window;
    const ControlSet set = buildSample(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    set.widget(QStringLiteral("Text6"))->setFocus();
    QStringList visited;
    // Five Tab presses from Text6 by tab index: 0 Text6, 1 Label1 skipped, 2 Text2, 3 Command6, 4
    // Text1, then back to Text6, Frame1 at 5 taking no focus.
    for (int i = 0; i < 5; ++i) {
        visited.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, QStringList({"Text6", "Text2", "Command6", "Text1", "Text6"}));
}

void TestControls::autoSizedLabelFollowsItsCaption()
{
    QWidget window;
    const ControlSet set = buildSample(&window);
    auto *label = set.get<CaptionLabel>(QStringLiteral("Label1"));
    // 120 and 960 twips give (8, 64).
    QCOMPARE(label->pos(), QPoint(8, 64));
    QCOMPARE(label->size(), label->sizeHint());
    // No background fill and no focus, which is why Tab passes over the label.
    QCOMPARE(label->autoFillBackground(), false);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    const int before = label->width();
    // A longer caption must widen the label at once.
    label->setCaption(QStringLiteral(u"积分卡号和用户名："));
    QVERIFY(label->width() > before);
    QFont big = label->font();
    big.setPointSize(big.pointSize() * 2);
    // A bigger font must resize it to its new hint as well, its top-left corner staying put.
    label->setFont(big);
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->pos(), QPoint(8, 64));
}

void TestControls::labelClicks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");

    // Only a left press released inside the label clicks; releasing outside cancels it.
    QTest::newRow("left, released on the label") << int(Qt::LeftButton) << QPoint(2, 2) << 1;
    QTest::newRow("left, released outside") << int(Qt::LeftButton) << QPoint(-20, 2) << 0;
    QTest::newRow("right") << int(Qt::RightButton) << QPoint(2, 2) << 0;
    QTest::newRow("middle") << int(Qt::MiddleButton) << QPoint(2, 2) << 0;
}

void TestControls::labelClicks()
{
    QFETCH(int, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);

    CountingWindow window;
    window.resize(200, 100);
    auto *label = new CaptionLabel(QStringLiteral(u"确定"), &window);
    label->move(50, 50);
    label->setAutoSize(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy clicked(label, &CaptionLabel::clicked);
    // Pressed at (2, 2) in the label's own coordinates.
    QTest::mousePress(label, Qt::MouseButton(button), {}, QPoint(2, 2));
    QTest::mouseRelease(label, Qt::MouseButton(button), {}, releaseAt);
    QCOMPARE(clicked.size(), clicks);
    // In every row, other buttons included, the press must stop at the label and never reach the
    // window.
    QCOMPARE(window.presses, 0);
}

namespace {

// Colours no control of the test draws with, so that every pixel of them
// belongs to the frame's outline.
const QColor outlineDark(255, 0, 0);
const QColor outlineLight(0, 255, 0);

// White background and blue text let caption ink show against white; Dark and Light take the
// marker colours so outline pixels can be picked out.
QPalette markedPalette(QWidget *w)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::blue);
    palette.setColor(QPalette::Dark, outlineDark);
    palette.setColor(QPalette::Light, outlineLight);
    return palette;
}

// Exact colour match only, so a blended pixel does not count as outline.
bool isOutline(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c == outlineDark || c == outlineLight;
}

} // namespace

// The top line runs at the middle of the caption's height, broken where the
// caption stands; without a caption it runs at the same height, whole.
void TestControls::frameLineRunsThroughTheCaptionsMiddle_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("captioned") << QStringLiteral(u"输入积分卡号查询信息");
    QTest::newRow("no caption") << QString();
}

void TestControls::frameLineRunsThroughTheCaptionsMiddle()
{
    QFETCH(QString, caption);
    QWidget window;
    // One frame alone, the size of Frame1 in buildSample: 305 × 41 pixels.
    const ControlSet set = buildControls(&window,
        {{.name = QStringLiteral("Frame1"),
            .kind = ControlKind::Frame,
            .caption = caption,
            .left = 120,
            .top = 120,
            .width = 4575,
            .height = 615}});
    auto *frame = set.get<FrameBox>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    frame->setPalette(markedPalette(frame));
    const QImage image = frame->grab().toImage();
    const int lineHeight = frame->fontMetrics().height();
    // The top line sits at half the font's line height, rounded down: 6 for a height of 13.
    const int top = lineHeight / 2;
    QCOMPARE(frame->outlineRect().top(), top);

    // Nothing of the outline above its top line; the line itself from the
    // left edge to the right edge, except where the caption stands.
    const QRect captionRect = frame->captionRect();
    // A caption rectangle exists exactly when there is a caption.
    QCOMPARE(captionRect.isEmpty(), caption.isEmpty());
    for (int y = 0; y < top; ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY2(!isOutline(image, x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    for (int x = 0; x < image.width() - 1; ++x) {
        // Columns under the caption must be free of outline and all others on the line must be
        // outline; a default QRect has left 0 and right -1, so without a caption no column is
        // under it and the line must be whole.
        const bool underCaption = x >= captionRect.left() && x <= captionRect.right();
        QVERIFY2(isOutline(image, x, top) != underCaption, qPrintable(QString::number(x)));
    }
    // Down both sides to the bottom line.
    for (int y = top; y < image.height(); ++y) {
        QVERIFY(isOutline(image, 0, y));
        QVERIFY(isOutline(image, image.width() - 1, y));
    }
    for (int x = 0; x < image.width(); ++x)
        QVERIFY(isOutline(image, x, image.height() - 1));

    if (!caption.isEmpty()) {
        // The caption: on the line, its middle at the line's height, clear of
        // the left edge, wide enough for its text, and no outline in it.
        QCOMPARE(captionRect.top(), 0);
        QCOMPARE(captionRect.height(), lineHeight);
        QVERIFY(captionRect.left() > 2);
        QVERIFY(captionRect.width() > frame->fontMetrics().horizontalAdvance(caption));
        for (int y = captionRect.top(); y <= captionRect.bottom(); ++y)
            for (int x = captionRect.left(); x <= captionRect.right(); ++x)
                QVERIFY(!isOutline(image, x, y));
        // And its text is drawn there.
        bool inked = false;
        // Any non-white pixel in the rectangle counts as caption text.
        for (int y = captionRect.top(); y <= captionRect.bottom() && !inked; ++y)
            for (int x = captionRect.left(); x <= captionRect.right() && !inked; ++x)
                inked = image.pixelColor(x, y) != QColor(Qt::white);
        QVERIFY(inked);
    }
}

// Option buttons and check boxes standing on a frame's line paint their own
// background over it: where they stand, the frame shows just them.
void TestControls::optionsAndCheckBoxesCoverTheFrameLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("option button") << int(ControlKind::OptionButton);
    QTest::newRow("check box") << int(ControlKind::CheckBox);
}

void TestControls::optionsAndCheckBoxesCoverTheFrameLine()
{
    // The kind is carried as an int in the data and cast back with ControlKind(kind).
    QFETCH(int, kind);
    QWidget window;
    // clang-format off
    const ControlSet set = buildControls(&window, {
        { .name = QStringLiteral("Frame2"), .kind = ControlKind::Frame,
          .left = 120, .top = 3360, .width = 4695, .height = 855 },
        { .name = QStringLiteral("Option1"), .kind = ControlKind(kind), .caption = QStringLiteral(u"可编辑模式"),
          .left = 120, .top = 0, .width = 1695, .height = 180, .container = QStringLiteral("Frame2") },
    });
    // clang-format on
    auto *frame = set.get<FrameBox>(QStringLiteral("Frame2"));
    QWidget *option = set.widget(QStringLiteral("Option1"));
    frame->setPalette(markedPalette(frame));
    // The premise: the control does overlap the outline.
    QVERIFY(option->geometry().intersects(frame->outlineRect()));

    // The frame's grab includes its children; alone is the control rendered by itself.
    const QImage whole = frame->grab().toImage();
    const QImage alone = option->grab().toImage();
    const QRect at = option->geometry();
    for (int y = 0; y < at.height(); ++y) {
        for (int x = 0; x < at.width(); ++x) {
            QVERIFY2(
                !isOutline(whole, at.x() + x, at.y() + y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            // Every pixel in the control's rectangle must match its own rendering, with no outline
            // showing through.
            QCOMPARE(whole.pixelColor(at.x() + x, at.y() + y), alone.pixelColor(x, y));
        }
    }
    // Beside it the line runs on.
    QVERIFY(isOutline(whole, at.left() - 1, frame->outlineRect().top()));
    QVERIFY(isOutline(whole, at.right() + 1, frame->outlineRect().top()));
}

// QTEST_MAIN rather than the GUI-less form, since these tests create and show widgets.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
