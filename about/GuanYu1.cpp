#include "about/GuanYu1.h"

#include "platform/Artwork.h"
#include "platform/Controls.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QWindow>

#include <cmath>

namespace {

const QColor Background(192, 192, 255);

QString contactLines()
{
    return QStringLiteral(u"作者联系方式\n"
                          u"QQ：000000000\n"
                          u"手机：13800000000\n");
}

QString usageNotice()
{
    return QStringLiteral(u"本软件为业余免费软件，仅供学习交流。\n"
                          u"请勿将本软件用于任何违法用途。\n"
                          u"不得反编译、修改本软件或与恶意程序捆绑，\n"
                          u"也不得对本软件加壳打包后传播。\n"
                          u"因使用本软件引起的法律纠纷，作者概不负责。\n");
}

// The four frame lines, as (x1, y1, x2, y2) in twips. They reach past the
// client area on the right and at the bottom; the window clips them.
struct Line {
    int x1, y1, x2, y2;
};
constexpr Line FrameLines[] = {
    {0, 0, 4680, 0}, // Line3, top
    {0, 2760, 4680, 2760}, // Line2, bottom
    {0, 3240, 0, 0}, // Line1, left
    {4560, 2760, 4560, 0}, // Line4, right
};

// Mouse button bits as the window's mouse handlers receive them.
enum ButtonMask { LeftButton = 1, RightButton = 2, MiddleButton = 4 };

int buttonMask(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? LeftButton : 0) | (buttons & Qt::RightButton ? RightButton : 0)
        | (buttons & Qt::MiddleButton ? MiddleButton : 0);
}

// Whole twips, halves to the even neighbour (the default rounding mode).
qint32 roundTwips(double t) { return static_cast<qint32>(std::nearbyint(t)); }

} // namespace

// A dialog-type window: the platform keeps such a window above the window
// that owns it, which a plain top-level window is not (X11 window managers
// honour the owner only for dialogs).
GuanYu1::GuanYu1(const Seams &seams, QWidget *owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint)
    , m_seams(seams)
{
    setObjectName(QStringLiteral("GuanYu1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"关于"));
    setClientSizeTwips(this, 4575, 2775);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Background);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(songTiFont(9));
    // Moves arrive without a press too, so a drag that began outside the
    // window still reaches Form_MouseMove.
    setMouseTracking(true);

    // clang-format off
    const ControlSet controls = buildControls(this, {
        { .name = QStringLiteral("Label2"), .caption = QStringLiteral(u"Tolu积分卡积分管理系统"),
          .left = 120, .top = 360, .width = 1980, .height = 180, .tabIndex = 2,
          .textColour = QColor(192, 0, 0), .autoSize = true },
        { .name = QStringLiteral("Label1"), .caption = QStringLiteral(u"Tolu系类软件"),
          .left = 3360, .top = 360, .width = 1080, .height = 180, .tabIndex = 0,
          .textColour = QColor(0, 128, 0), .autoSize = true },
        { .name = QStringLiteral("Text1"), .kind = ControlKind::TextBox, .caption = contactLines(),
          .left = 120, .top = 600, .width = 4215, .height = 615, .tabIndex = 1,
          .multiLine = true, .readOnly = true },
        { .name = QStringLiteral("Text2"), .kind = ControlKind::TextBox, .caption = usageNotice(),
          .left = 120, .top = 1320, .width = 4215, .height = 975, .tabIndex = 3,
          .multiLine = true, .readOnly = true },
        { .name = QStringLiteral("Label4"), .caption = QStringLiteral(u"Ketra工作室主页"),
          .left = 240, .top = 2400, .width = 1170, .height = 180, .tabIndex = 5,
          .textColour = QColor(0, 0, 192) },
        { .name = QStringLiteral("Label3"), .caption = QStringLiteral(u"确定"),
          .left = 3840, .top = 2400, .width = 495, .height = 255, .tabIndex = 4 },
    });
    // clang-format on
    Label1 = controls.get<CaptionLabel>(QStringLiteral("Label1"));
    Label2 = controls.get<CaptionLabel>(QStringLiteral("Label2"));
    Label3 = controls.get<CaptionLabel>(QStringLiteral("Label3"));
    Label4 = controls.get<CaptionLabel>(QStringLiteral("Label4"));
    Text1 = controls.get<QTextEdit>(QStringLiteral("Text1"));
    Text2 = controls.get<QTextEdit>(QStringLiteral("Text2"));

    // The boxes hold exactly three and five lines of the window's face.
    const int linePitch = QFontInfo(font()).pixelSize();
    for (QTextEdit *box : {Text1, Text2}) {
        setFixedLineHeight(box, linePitch, 1);
        QPalette boxPalette = box->palette();
        boxPalette.setColor(QPalette::Base, Background);
        box->setPalette(boxPalette);
        box->setAttribute(Qt::WA_NoMousePropagation);
        box->viewport()->setAttribute(Qt::WA_NoMousePropagation);
    }

    QFont linkFont = font();
    linkFont.setUnderline(true);
    Label4->setFont(linkFont);
    Label4->setAutoSize(true);
    Label4->setCursor(handCursor());

    // The OK label looks like a flat button in the system's window colours.
    QPalette okPalette = Label3->palette();
    okPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Base));
    okPalette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Text));
    Label3->setPalette(okPalette);
    Label3->setAutoFillBackground(true);
    Label3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setCursor(handCursor());

    connect(Label3, &CaptionLabel::clicked, this, &GuanYu1::Label3_Click);
    connect(Label4, &CaptionLabel::clicked, this, &GuanYu1::Label4_Click);

    centreOnScreen(this);
}

GuanYu1 *GuanYu1::showOwnedBy(const Seams &seams, QWidget *owner)
{
    // A window unloaded in this turn of the event loop is still waiting for
    // its deletion; it must not be handed out again.
    if (GuanYu1 *old = seams.windows.existing<GuanYu1>(); old && old->m_unloaded)
        delete old;

    GuanYu1 *window = seams.windows.instance<GuanYu1>([&] { return new GuanYu1(seams, owner); });
    if (window->parentWidget() != owner) {
        // Opened from another window than before: it now stays above that one.
        const QPoint at = window->pos();
        window->setParent(owner, window->windowFlags());
        window->move(at);
    }
    // An owned window: the owner's window is its transient parent, so that
    // the window manager keeps it above its owner (which stays usable; the
    // About window is shown modeless). create() makes the window's own
    // native window only; winId() would also mark it as a native child of
    // its owner, which turns every control of the owner into a native window.
    window->create();
    if (owner && window->windowHandle())
        window->windowHandle()->setTransientParent(owner->window()->windowHandle());
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void GuanYu1::Form_MouseDown(int button, double x, double y)
{
    if (!(button & LeftButton))
        return;
    DownX = roundTwips(x);
    DownY = roundTwips(y);
}

void GuanYu1::Form_MouseMove(int button, double x, double y)
{
    if (!(button & LeftButton))
        return;
    // The grabbed point stays under the pointer: the window moves by the
    // pointer's distance from where the button went down.
    const double left = pos().x() * twipsPerPixel - DownX + x;
    const double top = pos().y() * twipsPerPixel - DownY + y;
    move(static_cast<int>(std::lround(left / twipsPerPixel)),
        static_cast<int>(std::lround(top / twipsPerPixel)));
}

void GuanYu1::Label3_Click() { close(); }

void GuanYu1::Label4_Click() { openHomePage(m_seams, this); }

void GuanYu1::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position() * twipsPerPixel;
    Form_MouseDown(buttonMask(event->button()), at.x(), at.y());
    event->accept();
}

void GuanYu1::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position() * twipsPerPixel;
    Form_MouseMove(buttonMask(event->buttons()), at.x(), at.y());
    event->accept();
}

void GuanYu1::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 0));
    for (const Line &line : FrameLines)
        painter.drawLine(twips(line.x1), twips(line.y1), twips(line.x2), twips(line.y2));
}

void GuanYu1::closeEvent(QCloseEvent *event)
{
    m_unloaded = true;
    QWidget::closeEvent(event);
}
