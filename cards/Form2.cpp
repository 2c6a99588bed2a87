#include "cards/Form2.h"

#include "about/GuanYu1.h"
#include "auth/Form3.h"
#include "data/DataControl.h"
#include "platform/Artwork.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {

using Handler = void (Form2::*)();

enum class Kind { TextBox, Button, Label, Frame, Option };

enum Flag : unsigned {
    NoFlags = 0,
    ReadOnly = 1, // Locked at design time: browse mode
    Hidden = 2,
    Selected = 4,
};

// One control of the window as designed. Positions are twips relative to the
// container: the client area (container null) or one of the frames.
struct ControlDesign {
    const char *name;
    Kind kind;
    const char *container;
    int left, top, width, height;
    const char16_t *text;
    QRgb foreground; // 0: the default text colour
    unsigned flags;
    Handler click; // buttons: clicked; options: selected
};

constexpr QRgb green = qRgb(0, 128, 0);
constexpr QRgb red = qRgb(255, 0, 0);

// The two frames come first, so that their children find their container;
// the focusable controls follow in tab order.
// clang-format off
const ControlDesign designedControls[] = {
    {"Frame1", Kind::Frame, nullptr, 120, 120, 4575, 615, u"输入积分卡号查询信息", 0, NoFlags, nullptr},
    {"Frame2", Kind::Frame, nullptr, 120, 3360, 4695, 855, u"", 0, NoFlags, nullptr},
    {"Text6", Kind::TextBox, "Frame1", 120, 240, 2535, 270, u"1", 0, NoFlags, nullptr},
    {"Command6", Kind::Button, "Frame1", 3240, 240, 975, 270, u"查询", 0, NoFlags, &Form2::Command6_Click},
    {"Command2", Kind::Button, nullptr, 120, 2880, 975, 380, u"首记录", 0, NoFlags, &Form2::Command2_Click},
    {"Command5", Kind::Button, nullptr, 1320, 2880, 975, 380, u"上一记录", 0, NoFlags, &Form2::Command5_Click},
    {"Command4", Kind::Button, nullptr, 2520, 2880, 975, 380, u"下一记录", 0, NoFlags, &Form2::Command4_Click},
    {"Command3", Kind::Button, nullptr, 3720, 2880, 975, 380, u"尾记录", 0, NoFlags, &Form2::Command3_Click},
    {"Text1", Kind::TextBox, nullptr, 120, 1200, 2295, 270, u"", green, ReadOnly, nullptr},
    {"Text5", Kind::TextBox, nullptr, 2520, 1200, 2295, 270, u"", red, ReadOnly, nullptr},
    {"Text2", Kind::TextBox, nullptr, 120, 1800, 2295, 270, u"", 0, ReadOnly, nullptr},
    {"Text3", Kind::TextBox, nullptr, 2520, 1800, 2295, 270, u"", 0, ReadOnly, nullptr},
    {"Text4", Kind::TextBox, nullptr, 120, 2400, 2295, 270, u"", 0, ReadOnly, nullptr},
    {"Label1", Kind::Label, nullptr, 120, 960, 900, 180, u"积分卡号：", green, NoFlags, nullptr},
    {"Label2", Kind::Label, nullptr, 120, 1560, 720, 180, u"用户名：", 0, NoFlags, nullptr},
    {"Label3", Kind::Label, nullptr, 2520, 1560, 900, 180, u"开卡日期：", 0, NoFlags, nullptr},
    {"Label4", Kind::Label, nullptr, 120, 2160, 900, 180, u"备注信息：", 0, NoFlags, nullptr},
    {"Label5", Kind::Label, nullptr, 2520, 960, 900, 180, u"当前积分：", red, NoFlags, nullptr},
    {"Command11", Kind::Button, nullptr, 2640, 2160, 2055, 375, u"自动获取当前系统时间", 0, Hidden,
     &Form2::Command11_Click},
    {"Option1", Kind::Option, "Frame2", 120, 0, 1695, 180, u"可编辑模式", 0, NoFlags, &Form2::Option1_Click},
    {"Option2", Kind::Option, "Frame2", 2040, 0, 1455, 180, u"不可编辑模式", 0, Selected,
     &Form2::Option2_Click},
    {"Command7", Kind::Button, "Frame2", 240, 360, 1455, 375, u"添加卡号记录", 0, NoFlags, &Form2::Command7_Click},
    {"Command1", Kind::Button, "Frame2", 2880, 360, 1455, 380, u"删除卡号记录", 0, NoFlags,
     &Form2::Command1_Click},
};
// clang-format on

// The menu bar. A null parent is a menu of the bar; an entry without a handler
// opens a submenu.
struct MenuEntry {
    const char *name;
    const char16_t *caption;
    const char *parent;
    Handler handler;
};

// clang-format off
const MenuEntry menuEntries[] = {
    {"Wenjian", u"文件(&F)", nullptr, nullptr},
    {"ChaXun", u"查询(&Q)", "Wenjian", nullptr},
    {"ShouJIl", u"首记录(&W)", "ChaXun", &Form2::ShouJIl_Click},
    {"shangyiJL", u"上一记录(&A)", "ChaXun", &Form2::shangyiJL_Click},
    {"Xiayijl", u"下一记录(&D)", "ChaXun", &Form2::Xiayijl_Click},
    {"WEIjiL", u"尾记录(&S)", "ChaXun", &Form2::WEIjiL_Click},
    {"CHAOZUO", u"操作(&C)", "Wenjian", nullptr},
    {"TIANJIA", u"添加记录(&T)", "CHAOZUO", &Form2::TIANJIA_Click},
    {"SHANCHUJL", u"删除记录(&R)", "CHAOZUO", &Form2::SHANCHUJL_Click},
    {"ENDME", u"退出程序(&X)", "Wenjian", &Form2::ENDME_Click},
    {"YONGHU", u"用户(&Y)", nullptr, nullptr},
    {"XGKL", u"修改登录口令", "YONGHU", &Form2::XGKL_Click},
    {"BANGZHU", u"帮助(&H)", nullptr, nullptr},
    {"GUANYU", u"关于(&A)", "BANGZHU", &Form2::GUANYU_Click},
};
// clang-format on

// The five card boxes and the columns of hm they show.
struct Binding {
    QLineEdit *Form2::*box;
    const char16_t *column;
};

constexpr int clientWidth = 4995;
constexpr int clientHeight = 4395;
constexpr int frame2BrowseHeight = 255;
constexpr int frame2EditHeight = 855;
constexpr QRgb editBackground = qRgb(255, 255, 192);
constexpr int keyEnter = 13;

QString cardNumberColumn()
{
    return QStringLiteral(u"积分卡号");
}

QString text(const char16_t *s)
{
    return QString::fromUtf16(s);
}

} // namespace

Form2::Form2(const Seams &seams)
    : m_seams(seams)
    , Data1(std::make_unique<DataControl>(seams.boxes, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral(u"Tolu积分卡管理系统"));
    setWindowIcon(cardWindowIcon());
    Data1->setObjectName(QStringLiteral("Data1"));

    buildControls();
    buildMenus();

    // Fixed single border: the client area keeps its designed size and the
    // window cannot be resized or maximised.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());

    Form_Load();

    // What the record source does once the load step has ended: open table hm
    // on its first card and show it in the bound boxes.
    Data1->setRecordSource(QStringLiteral("hm"));
    const Binding bindings[] = {
        { &Form2::Text1, u"积分卡号" },
        { &Form2::Text2, u"用户名" },
        { &Form2::Text3, u"开卡日期" },
        { &Form2::Text4, u"备注" },
        { &Form2::Text5, u"当前积分" },
    };
    for (const Binding &b : bindings) {
        QLineEdit *box = this->*b.box;
        // A card put on screen shows each value from its start (a stamped
        // date is wider than its box); text being typed is left alone.
        connect(box, &QLineEdit::textChanged, box, [box] {
            if (!box->isModified())
                box->setCursorPosition(0);
        });
        Data1->bind(box, text(b.column));
    }
    Data1->refresh();
}

Form2::~Form2() = default;

void Form2::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(twips(clientWidth), twips(clientHeight));
    setCentralWidget(client);

    QHash<QString, QWidget *> controls;
    QWidget *previousFocusable = nullptr;
    for (const ControlDesign &item : designedControls) {
        QWidget *container = item.container ? controls.value(QLatin1String(item.container)) : client;
        const QString caption = text(item.text);
        QWidget *w = nullptr;
        switch (item.kind) {
        case Kind::TextBox: {
            auto *box = new QLineEdit(caption, container);
            box->setReadOnly(item.flags & ReadOnly);
            w = box;
            break;
        }
        case Kind::Button: {
            auto *button = new QPushButton(caption, container);
            button->setAutoDefault(false);
            if (item.click)
                connect(button, &QPushButton::clicked, this, item.click);
            w = button;
            break;
        }
        case Kind::Label: w = new QLabel(caption, container); break;
        case Kind::Frame: w = new QGroupBox(caption, container); break;
        case Kind::Option: {
            auto *option = new QRadioButton(caption, container);
            option->setChecked(item.flags & Selected);
            // Selecting an option, by mouse, arrow keys or program, runs its
            // click handler; deselecting runs nothing.
            if (item.click) {
                const Handler click = item.click;
                connect(option, &QRadioButton::toggled, this, [this, click](bool on) {
                    if (on)
                        (this->*click)();
                });
            }
            w = option;
            break;
        }
        }
        w->setObjectName(QLatin1String(item.name));
        w->setGeometry(twipsRect(item.left, item.top, item.width, item.height));
        if (item.foreground) {
            QPalette pal = w->palette();
            pal.setColor(
                item.kind == Kind::TextBox ? QPalette::Text : QPalette::WindowText, QColor(item.foreground));
            w->setPalette(pal);
        }
        if (item.kind == Kind::Label)
            w->adjustSize(); // labels size themselves to their captions
        if (item.flags & Hidden)
            w->hide();
        controls.insert(w->objectName(), w);

        if (w->focusPolicy() != Qt::NoFocus && item.kind != Kind::Label && item.kind != Kind::Frame) {
            if (previousFocusable)
                setTabOrder(previousFocusable, w);
            previousFocusable = w;
        }
    }

    const auto take = [&controls](auto &member, const char *name) {
        member = qobject_cast<std::remove_reference_t<decltype(member)>>(controls.value(QLatin1String(name)));
        Q_ASSERT(member);
    };
    take(Frame1, "Frame1");
    take(Frame2, "Frame2");
    take(Text1, "Text1");
    take(Text2, "Text2");
    take(Text3, "Text3");
    take(Text4, "Text4");
    take(Text5, "Text5");
    take(Text6, "Text6");
    take(Command1, "Command1");
    take(Command6, "Command6");
    take(Command7, "Command7");
    take(Command11, "Command11");
    take(Option1, "Option1");
    take(Option2, "Option2");

    // Frame2 shows only its option row in browse mode: a frame without a
    // caption needs no room above its children.
    Frame2->setFlat(true);

    // The look-up box starts with the focus and its "1" selected, so the first
    // number typed or scanned replaces it.
    Text6->installEventFilter(this);
    Text6->setFocus();
    Text6->selectAll();
}

void Form2::buildMenus()
{
    QHash<QString, QMenu *> menus;
    for (const MenuEntry &item : menuEntries) {
        const QString caption = text(item.caption);
        const QString name = QLatin1String(item.name);
        QMenu *parentMenu = item.parent ? menus.value(QLatin1String(item.parent)) : nullptr;
        if (!item.handler) {
            QMenu *menu = parentMenu ? parentMenu->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(name);
            menu->menuAction()->setObjectName(name);
            menus.insert(name, menu);
            continue;
        }
        QAction *action = parentMenu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, item.handler);
    }
}

void Form2::setFrame2Height(int heightTwips)
{
    QRect r = Frame2->geometry();
    r.setHeight(twips(heightTwips));
    Frame2->setGeometry(r);
}

void Form2::Form_Load()
{
    setFrame2Height(frame2BrowseHeight);
    useDatabaseBesideProgram(*Data1, m_seams, this);
}

void Form2::ApplyMode()
{
    const bool editable = Option1->isChecked();
    const QColor background = editable ? QColor(editBackground)
                                       : QApplication::palette(Text1).color(QPalette::Active, QPalette::Base);
    for (QLineEdit *box : { Text1, Text2, Text3, Text4, Text5 }) {
        box->setReadOnly(!editable);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Base, background);
        box->setPalette(pal);
    }
    Command11->setVisible(editable);
    setFrame2Height(editable ? frame2EditHeight : frame2BrowseHeight);
}

void Form2::Option1_Click()
{
    ApplyMode();
}

void Form2::Option2_Click()
{
    ApplyMode();
}

void Form2::Command2_Click()
{
    Data1->MoveFirst();
}

void Form2::Command3_Click()
{
    Data1->MoveLast();
}

void Form2::Command4_Click()
{
    // A refused write-back cancels the move; the typed text stays where it is.
    if (Data1->MoveNext() && Data1->atEOF())
        Data1->MoveLast();
}

void Form2::Command5_Click()
{
    if (Data1->MovePrevious() && Data1->atBOF())
        Data1->MoveFirst();
}

void Form2::Command7_Click()
{
    if (Data1->AddNew())
        Text1->setFocus();
}

void Form2::Command1_Click()
{
    const QString cardNumber = Text1->text();
    const MsgResult answer = m_seams.boxes.show(this,
        Message { QStringLiteral(u"您确定要删除 积分卡号:") + cardNumber + QStringLiteral(u" 这项记录吗？"),
            QStringLiteral(u"删除记录提示"), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes });
    if (answer != MsgResult::Yes)
        return;

    // A card being added is not in the table yet: deleting it means dropping
    // it and going back to the card that was current before.
    if (Data1->isAddingNew()) {
        Data1->CancelNew();
        return;
    }
    if (!Data1->isOpen() || Data1->atEOF()) {
        m_seams.boxes.show(this, Message { QStringLiteral(u"无记录"), QStringLiteral(u"提示") });
        return;
    }
    if (!Data1->Delete() || !Data1->MoveNext())
        return;
    if (Data1->atEOF()) {
        m_seams.boxes.show(
            this, Message { QStringLiteral(u"这个是最后一条记录了！"), QStringLiteral(u"最后一条记录") });
        Data1->MoveLast(); // on an emptied table there is nothing to show
    }
}

void Form2::Command6_Click()
{
    // The typed text is compared as a value, whole and as typed: a quote or
    // any other character is simply part of the card number.
    if (!Data1->FindFirst(cardNumberColumn(), Text6->text()))
        return; // the card on screen could not be written; its text stays for correcting
    if (Data1->NoMatch()) {
        m_seams.boxes.show(this,
            Message {
                QStringLiteral(u"对不起，找不到积分卡号  ") + Text6->text() + QStringLiteral(u"  的信息"),
                toluTitle() });
    }
    // Leave the number selected in the look-up box, so that the next number
    // typed or scanned replaces it instead of being appended to it.
    Text6->setFocus();
    Text6->selectAll();
}

void Form2::Text6_KeyPress(int keyAscii)
{
    if (keyAscii == keyEnter)
        Command6_Click();
}

void Form2::Command11_Click()
{
    Text3->setText(m_seams.clock.now().toString(QStringLiteral(u"yyyy年MM月dd日 HH时mm分ss秒")));
}

void Form2::ShouJIl_Click()
{
    Command2_Click();
}

void Form2::shangyiJL_Click()
{
    Command5_Click();
}

void Form2::Xiayijl_Click()
{
    Command4_Click();
}

void Form2::WEIjiL_Click()
{
    Command3_Click();
}

void Form2::TIANJIA_Click()
{
    Option1->setChecked(true); // raises Option1_Click when the window was in browse mode
    Command7_Click();
}

void Form2::SHANCHUJL_Click()
{
    Command1_Click();
}

void Form2::ENDME_Click()
{
    // The program ends at once, but not at the cost of what was typed: a
    // pending edit is written first, and a refused write keeps the program
    // running (the record source has told the user why).
    if (!Data1->flush())
        return;
    QCoreApplication::exit(0);
}

void Form2::XGKL_Click()
{
    Form3::showModal(m_seams);
}

void Form2::GUANYU_Click()
{
    GuanYu1::showOwnedBy(m_seams, this);
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    // Character keys typed into the look-up box reach Text6_KeyPress with
    // their character code; the key itself goes on to the box.
    if (watched == Text6 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            Text6_KeyPress(keyEnter);
        else if (!key->text().isEmpty())
            Text6_KeyPress(key->text().at(0).unicode());
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form2::closeEvent(QCloseEvent *event)
{
    // Closing writes a pending edit or new card first; when the write is
    // refused the window stays open with the typed text in its box.
    if (!Data1->flush()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
