#include "platform/Controls.h"

#include "platform/Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <qdrawutil.h>

#include <algorithm>

void placeTwips(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(twipsRect(left, top, width, height));
}

void setClientSizeTwips(QWidget *window, int width, int height)
{
    window->setFixedSize(twips(width), twips(height));
}

void centreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    // Before its first showing a window's frame is not known yet; a framed
    // window then gets the usual title bar above its client area, so that
    // the whole window, not just the client area, sits in the middle.
    const bool framed = !(window->windowFlags() & Qt::FramelessWindowHint);
    if (framed && frame == window->geometry())
        frame.setTop(frame.top() - window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    frame.moveCenter(screen->availableGeometry().center()); // clear of task bars
    window->move(frame.topLeft()); // a window's position is that of its frame
}

QFont songTiFont(int pointSize)
{
    QFont font(QStringLiteral(u"宋体"), pointSize, QFont::Normal);
    font.setFamilies({QStringLiteral(u"宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
        QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::Serif);
    return font;
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette palette = w->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colour);
    w->setPalette(palette);
}

void setFixedLineHeight(QTextEdit *box, int pixels, int margin)
{
    box->document()->setDocumentMargin(margin);
    QTextBlockFormat format;
    format.setLineHeight(pixels, QTextBlockFormat::FixedHeight);
    QTextCursor cursor(box->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

CaptionLabel::CaptionLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

void CaptionLabel::setAutoSize(bool on)
{
    m_autoSize = on;
    fit();
}

void CaptionLabel::setCaption(const QString &caption)
{
    setText(caption);
    fit();
}

void CaptionLabel::fit()
{
    if (m_autoSize)
        resize(sizeHint());
}

void CaptionLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void CaptionLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

namespace {

// The caption stands this far right of the frame's left edge, with this much
// of the line cleared on either side of it.
constexpr int captionIndent = 8;
constexpr int captionGap = 2;

} // namespace

FrameBox::FrameBox(const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent)
{
}

QRect FrameBox::outlineRect() const
{
    const int top = fontMetrics().height() / 2;
    return QRect(0, top, width(), height() - top);
}

QRect FrameBox::captionRect() const
{
    if (title().isEmpty())
        return {};
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.size(Qt::TextShowMnemonic, title()).width();
    return QRect(captionIndent - captionGap, 0, textWidth + 2 * captionGap, metrics.height());
}

void FrameBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect caption = captionRect();
    if (!caption.isEmpty())
        painter.setClipRegion(QRegion(rect()) - caption);
    // Etched, as the system draws a frame: a shadow line with a light one
    // beside it.
    qDrawShadeRect(&painter, outlineRect(), palette(), true, 1, 0);
    painter.setClipping(false);
    if (!caption.isEmpty()) {
        style()->drawItemText(&painter, caption.adjusted(captionGap, 0, -captionGap, 0),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(), isEnabled(), title(),
            QPalette::WindowText);
    }
}

namespace {

// A text box whose text accessibility clients never get: a hidden box that
// holds the stored password digest must not hand it to any program on the
// desktop that asks (the digest of a short password is cheap to reverse).
// Its accessible object says only that there is a hidden protected field.
class SecretBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretBox(QWidget *parent);
};

class SecretBoxAccessible : public QAccessibleWidget {
public:
    explicit SecretBoxAccessible(QWidget *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.passwordEdit = true;
        return s;
    }
};

QAccessibleInterface *secretBoxAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("SecretBox") && object && object->isWidgetType())
        return new SecretBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

SecretBox::SecretBox(QWidget *parent)
    : QLineEdit(parent)
{
    // Factories installed later are asked first, before Qt's own.
    static const bool installed = [] {
        QAccessible::installFactory(secretBoxAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Shows nothing, should it ever be shown; and an ordinary line edit's
    // accessible object, had one been made for it while its base classes
    // were being built, gives a box of this mode no text either.
    setEchoMode(QLineEdit::NoEcho);
}

// A command button clicks on Enter as well as on Space while it has the
// focus, as the platform's buttons do, without ever being a window's default
// button.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && event->modifiers() == Qt::NoModifier) {
            event->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// An option group is one tab stop: Tab enters it at the selected option (the
// arrow keys move between its options). A group with no selection keeps a
// tab stop on every option.
void updateOptionTabStops(QWidget *container)
{
    const QList<QRadioButton *> options = container->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    const bool anySelected
        = std::any_of(options.begin(), options.end(), [](QRadioButton *o) { return o->isChecked(); });
    for (QRadioButton *option : options)
        option->setFocusPolicy(!anySelected || option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

QWidget *create(const ControlSpec &spec, QWidget *parent)
{
    switch (spec.kind) {
    case ControlKind::Label: {
        auto *label = new CaptionLabel(spec.caption, parent);
        return label;
    }
    case ControlKind::TextBox:
        if (spec.multiLine) {
            auto *box = new QTextEdit(parent);
            box->setAcceptRichText(false);
            box->setPlainText(spec.caption);
            box->setReadOnly(spec.readOnly);
            box->setTabChangesFocus(true);
            // Like the system's boxes: no scroll bars, long lines wrap.
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (spec.readOnly)
                box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            box->setFocusPolicy(Qt::StrongFocus);
            return box;
        } else {
            QLineEdit *box = spec.secret ? new SecretBox(parent) : new QLineEdit(parent);
            box->setText(spec.caption);
            box->setReadOnly(spec.readOnly);
            return box;
        }
    case ControlKind::Button: {
        auto *button = new CommandButton(spec.caption, parent);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ControlKind::CheckBox: {
        // Check boxes and option buttons paint their own background, over
        // whatever lies below them (a frame's line, for one).
        auto *check = new QCheckBox(spec.caption, parent);
        check->setAutoFillBackground(true);
        return check;
    }
    case ControlKind::OptionButton: {
        auto *option = new QRadioButton(spec.caption, parent);
        option->setAutoFillBackground(true);
        QObject::connect(option, &QRadioButton::toggled, parent, [parent] { updateOptionTabStops(parent); });
        return option;
    }
    case ControlKind::Frame: return new FrameBox(spec.caption, parent);
    }
    return nullptr;
}

} // namespace

ControlSet buildControls(QWidget *window, std::initializer_list<ControlSpec> specs)
{
    ControlSet set;
    QList<std::pair<int, QWidget *>> tabbed;
    for (const ControlSpec &spec : specs) {
        QWidget *parent = window;
        if (!spec.container.isEmpty()) {
            parent = set.get<FrameBox>(spec.container);
            Q_ASSERT_X(parent, "buildControls", "container must be an earlier Frame");
            if (!parent)
                parent = window;
        }
        QWidget *w = create(spec, parent);
        w->setObjectName(spec.name);
        if (spec.textColour.isValid())
            setTextColour(w, spec.textColour);
        placeTwips(w, spec.left, spec.top, spec.width, spec.height);
        if (auto *label = qobject_cast<CaptionLabel *>(w))
            label->setAutoSize(spec.autoSize);
        if (spec.tabIndex >= 0)
            tabbed.append({spec.tabIndex, w});
        set.m_byName.insert(spec.name, w);
        set.m_all.append(w);
    }

    std::stable_sort(
        tabbed.begin(), tabbed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QWidget *previous = nullptr;
    for (const auto &[index, w] : tabbed) {
        if (w->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
    return set;
}

#include "Controls.moc"
