#include "cards/Form2.h"

#include "about/GuanYu1.h"
#include "auth/Form3.h"
#include "data/Backup.h"
#include "data/DataControl.h"
#include "platform/Artwork.h"
#include "platform/Controls.h"
#include "platform/DataFiles.h"
#include "platform/Keys.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHash>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

namespace {

using Handler = void (Form2::*)();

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

QString cardNumberColumn() { return QStringLiteral(u"积分卡号"); }

QString text(const char16_t *s) { return QString::fromUtf16(s); }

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
    centreOnScreen(this);

    Form_Load();

    // What the record source does once the load step has ended: open table hm
    // on its first card and show it in the bound boxes.
    Data1->setRecordSource(QStringLiteral("hm"));
    const Binding bindings[] = {
        {&Form2::Text1, u"积分卡号"},
        {&Form2::Text2, u"用户名"},
        {&Form2::Text3, u"开卡日期"},
        {&Form2::Text4, u"备注"},
        {&Form2::Text5, u"当前积分"},
    };
    for (const Binding &b : bindings)
        Data1->bind(this->*b.box, text(b.column));
    Data1->refresh();
}

Form2::~Form2() = default;

void Form2::buildControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setClientSizeTwips(client, clientWidth, clientHeight);
    setCentralWidget(client);

    const QColor green(0, 128, 0);
    const QColor red(255, 0, 0);
    // The two frames come first, so that their children find their container.
    // The rows keep the window's stacking order; the tab order is the order
    // of the focusable controls (labels and frames take no focus).
    // clang-format off
    const ControlSet controls = ::buildControls(client, {
        { .name = QStringLiteral("Frame1"), .kind = ControlKind::Frame,
          .caption = QStringLiteral(u"输入积分卡号查询信息"),
          .left = 120, .top = 120, .width = 4575, .height = 615 },
        { .name = QStringLiteral("Frame2"), .kind = ControlKind::Frame,
          .left = 120, .top = 3360, .width = 4695, .height = frame2EditHeight },
        { .name = QStringLiteral("Text6"), .kind = ControlKind::TextBox, .caption = QStringLiteral("1"),
          .left = 120, .top = 240, .width = 2535, .height = 270, .tabIndex = 0,
          .container = QStringLiteral("Frame1") },
        { .name = QStringLiteral("Command6"), .kind = ControlKind::Button, .caption = QStringLiteral(u"查询"),
          .left = 3240, .top = 240, .width = 975, .height = 270, .tabIndex = 1,
          .container = QStringLiteral("Frame1") },
        { .name = QStringLiteral("Command2"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"首记录"),
          .left = 120, .top = 2880, .width = 975, .height = 380, .tabIndex = 2 },
        { .name = QStringLiteral("Command5"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"上一记录"),
          .left = 1320, .top = 2880, .width = 975, .height = 380, .tabIndex = 3 },
        { .name = QStringLiteral("Command4"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"下一记录"),
          .left = 2520, .top = 2880, .width = 975, .height = 380, .tabIndex = 4 },
        { .name = QStringLiteral("Command3"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"尾记录"),
          .left = 3720, .top = 2880, .width = 975, .height = 380, .tabIndex = 5 },
        // The card boxes start locked: the window opens in browse mode.
        { .name = QStringLiteral("Text1"), .kind = ControlKind::TextBox,
          .left = 120, .top = 1200, .width = 2295, .height = 270, .tabIndex = 6,
          .textColour = green, .readOnly = true },
        { .name = QStringLiteral("Text5"), .kind = ControlKind::TextBox,
          .left = 2520, .top = 1200, .width = 2295, .height = 270, .tabIndex = 7,
          .textColour = red, .readOnly = true },
        { .name = QStringLiteral("Text2"), .kind = ControlKind::TextBox,
          .left = 120, .top = 1800, .width = 2295, .height = 270, .tabIndex = 8, .readOnly = true },
        { .name = QStringLiteral("Text3"), .kind = ControlKind::TextBox,
          .left = 2520, .top = 1800, .width = 2295, .height = 270, .tabIndex = 9, .readOnly = true },
        { .name = QStringLiteral("Text4"), .kind = ControlKind::TextBox,
          .left = 120, .top = 2400, .width = 2295, .height = 270, .tabIndex = 10, .readOnly = true },
        { .name = QStringLiteral("Label1"), .caption = QStringLiteral(u"积分卡号："),
          .left = 120, .top = 960, .width = 900, .height = 180, .textColour = green, .autoSize = true },
        { .name = QStringLiteral("Label2"), .caption = QStringLiteral(u"用户名："),
          .left = 120, .top = 1560, .width = 720, .height = 180, .autoSize = true },
        { .name = QStringLiteral("Label3"), .caption = QStringLiteral(u"开卡日期："),
          .left = 2520, .top = 1560, .width = 900, .height = 180, .autoSize = true },
        { .name = QStringLiteral("Label4"), .caption = QStringLiteral(u"备注信息："),
          .left = 120, .top = 2160, .width = 900, .height = 180, .autoSize = true },
        { .name = QStringLiteral("Label5"), .caption = QStringLiteral(u"当前积分："),
          .left = 2520, .top = 960, .width = 900, .height = 180, .textColour = red, .autoSize = true },
        { .name = QStringLiteral("Command11"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"自动获取当前系统时间"),
          .left = 2640, .top = 2160, .width = 2055, .height = 375, .tabIndex = 11 },
        { .name = QStringLiteral("Option1"), .kind = ControlKind::OptionButton,
          .caption = QStringLiteral(u"可编辑模式"),
          .left = 120, .top = 0, .width = 1695, .height = 180, .tabIndex = 12,
          .container = QStringLiteral("Frame2") },
        { .name = QStringLiteral("Option2"), .kind = ControlKind::OptionButton,
          .caption = QStringLiteral(u"不可编辑模式"),
          .left = 2040, .top = 0, .width = 1455, .height = 180, .tabIndex = 13,
          .container = QStringLiteral("Frame2") },
        { .name = QStringLiteral("Command7"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"添加卡号记录"),
          .left = 240, .top = 360, .width = 1455, .height = 375, .tabIndex = 14,
          .container = QStringLiteral("Frame2") },
        { .name = QStringLiteral("Command1"), .kind = ControlKind::Button,
          .caption = QStringLiteral(u"删除卡号记录"),
          .left = 2880, .top = 360, .width = 1455, .height = 380, .tabIndex = 15,
          .container = QStringLiteral("Frame2") },
    });
    // clang-format on
    Frame1 = controls.get<QGroupBox>(QStringLiteral("Frame1"));
    Frame2 = controls.get<QGroupBox>(QStringLiteral("Frame2"));
    Text1 = controls.get<QLineEdit>(QStringLiteral("Text1"));
    Text2 = controls.get<QLineEdit>(QStringLiteral("Text2"));
    Text3 = controls.get<QLineEdit>(QStringLiteral("Text3"));
    Text4 = controls.get<QLineEdit>(QStringLiteral("Text4"));
    Text5 = controls.get<QLineEdit>(QStringLiteral("Text5"));
    Text6 = controls.get<QLineEdit>(QStringLiteral("Text6"));
    Command1 = controls.get<QPushButton>(QStringLiteral("Command1"));
    Command6 = controls.get<QPushButton>(QStringLiteral("Command6"));
    Command7 = controls.get<QPushButton>(QStringLiteral("Command7"));
    Command11 = controls.get<QPushButton>(QStringLiteral("Command11"));
    Option1 = controls.get<QRadioButton>(QStringLiteral("Option1"));
    Option2 = controls.get<QRadioButton>(QStringLiteral("Option2"));

    // This window's captions sit centred in their fitted height, a pixel lower
    // than a top-aligned caption, as they always have.
    for (QWidget *w : controls.all()) {
        if (auto *label = qobject_cast<CaptionLabel *>(w))
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Browse mode: the date stamp is hidden and the browse option selected,
    // before the options' handlers are connected, so that nothing runs yet.
    Command11->hide();
    Option2->setChecked(true);
    for (QPushButton *clipped : {Command7, Command1})
        clipped->setFocusPolicy(Qt::NoFocus);

    const std::pair<const char *, Handler> buttonClicks[] = {
        {"Command6", &Form2::Command6_Click},
        {"Command2", &Form2::Command2_Click},
        {"Command5", &Form2::Command5_Click},
        {"Command4", &Form2::Command4_Click},
        {"Command3", &Form2::Command3_Click},
        {"Command11", &Form2::Command11_Click},
        {"Command7", &Form2::Command7_Click},
        {"Command1", &Form2::Command1_Click},
    };
    for (const auto &[name, click] : buttonClicks)
        connect(controls.get<QPushButton>(QLatin1String(name)), &QPushButton::clicked, this, click);
    // Selecting an option, by mouse, arrow keys or program, runs its click
    // handler; deselecting runs nothing.
    const std::pair<QRadioButton *, Handler> optionClicks[] = {
        {Option1, &Form2::Option1_Click},
        {Option2, &Form2::Option2_Click},
    };
    for (const auto &[option, click] : optionClicks) {
        connect(option, &QRadioButton::toggled, this, [this, click](bool on) {
            if (on)
                (this->*click)();
        });
    }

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
    for (QLineEdit *box : {Text1, Text2, Text3, Text4, Text5}) {
        box->setReadOnly(!editable);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Base, background);
        box->setPalette(pal);
    }
    Command11->setVisible(editable);
    setFrame2Height(editable ? frame2EditHeight : frame2BrowseHeight);
    // Buttons cut off by the frame can be neither seen nor reached: not by
    // the mouse, and not by the keyboard either.
    for (QPushButton *button : {Command7, Command1})
        button->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

void Form2::Option1_Click() { ApplyMode(); }

void Form2::Option2_Click() { ApplyMode(); }

void Form2::Command2_Click() { Data1->MoveFirst(); }

void Form2::Command3_Click() { Data1->MoveLast(); }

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
        Message{QStringLiteral(u"您确定要删除 积分卡号:") + cardNumber + QStringLiteral(u" 这项记录吗？"),
            QStringLiteral(u"删除记录提示"), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
    if (answer != MsgResult::Yes)
        return;

    // A card being added is not in the table yet: deleting it means dropping
    // it and going back to the card that was current before.
    if (Data1->isAddingNew()) {
        Data1->CancelNew();
        return;
    }
    if (!Data1->isOpen() || Data1->atEOF()) {
        m_seams.boxes.show(this, Message{QStringLiteral(u"无记录"), QStringLiteral(u"提示")});
        return;
    }
    if (!Data1->Delete() || !Data1->MoveNext())
        return;
    if (Data1->atEOF()) {
        m_seams.boxes.show(
            this, Message{QStringLiteral(u"这个是最后一条记录了！"), QStringLiteral(u"最后一条记录")});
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
            Message{QStringLiteral(u"对不起，找不到积分卡号  ") + Text6->text() + QStringLiteral(u"  的信息"),
                toluTitle()});
    }
    // Leave the number selected in the look-up box, so that the next number
    // typed or scanned replaces it instead of being appended to it.
    Text6->setFocus();
    Text6->selectAll();
}

void Form2::Text6_KeyPress(int keyAscii)
{
    if (keyAscii == keyAsciiEnter)
        Command6_Click();
}

void Form2::Command11_Click()
{
    Text3->setText(m_seams.clock.now().toString(QStringLiteral(u"yyyy年MM月dd日 HH时mm分ss秒")));
    // Like a card's date when it appears: the box, narrower than the stamp,
    // shows its start, the year.
    Text3->setCursorPosition(0);
}

void Form2::ShouJIl_Click() { Command2_Click(); }

void Form2::shangyiJL_Click() { Command5_Click(); }

void Form2::Xiayijl_Click() { Command4_Click(); }

void Form2::WEIjiL_Click() { Command3_Click(); }

void Form2::TIANJIA_Click()
{
    Option1->setChecked(true); // raises Option1_Click when the window was in browse mode
    Command7_Click();
}

void Form2::SHANCHUJL_Click() { Command1_Click(); }

void Form2::ENDME_Click()
{
    // The program ends at once, but not at the cost of what was typed: a
    // pending edit is written first.
    if (!mayLeave(QStringLiteral(u"退出程序")))
        return;
    backUpOnLeaving();
    QCoreApplication::exit(0);
}

// Writes a pending edit or new card before the window goes. When the write is
// refused (the record source has said why), the user decides: keep the
// window open to correct the text (the default), or give the change up.
// Without that choice a change that can never be stored (a read-only file, a
// card deleted by another copy of the program) would keep the window open
// for good.
bool Form2::mayLeave(const QString &leaving)
{
    if (Data1->flush())
        return true;
    const MsgResult answer = m_seams.boxes.show(this,
        {QStringLiteral(u"修改的内容没有保存。要放弃这些修改并%1吗？").arg(leaving), toluTitle(),
            MsgButtons::YesNo, MsgIcon::None, MsgResult::No});
    if (answer != MsgResult::Yes)
        return false;
    Data1->discardPending();
    return true;
}

// The day's backup of the cards, made as the window is left (after the
// pending edit is stored, so that it is in the copy): at most one a day, the
// newest 30 kept in backups/ beside the database. It asks nothing; a failure
// is told once and changes nothing, and the window goes all the same.
// Cards on a database server are not copied here: the server is backed up
// where it runs (pg_dump), and a file beside this till would be a stale one.
void Form2::backUpOnLeaving()
{
    if (m_backedUp || !Data1->isOpen() || !m_seams.appDir.server().isEmpty())
        return;
    m_backedUp = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DailyBackup backup
        = makeDailyBackup(m_seams.appDir.filePath(databaseFileName()), m_seams.clock.now().date());
    QApplication::restoreOverrideCursor();
    if (backup.outcome == DailyBackup::Failed)
        m_seams.boxes.show(this, Message{backup.message(), toluTitle(), MsgButtons::Ok, MsgIcon::Warning});
}

QStringList Form2::storePendingUnattended()
{
    // The card as the file knows it: its stored number, or, for a card
    // being added, the number typed for it.
    const QString card = Data1->isAddingNew() ? Text1->text() : Data1->field(cardNumberColumn()).toString();
    const QString which = Data1->isAddingNew() ? QStringLiteral(u"新添加的积分卡 %1").arg(card)
                                               : QStringLiteral(u"积分卡号 %1").arg(card);
    QStringList lines;
    for (const DataControl::Unstored &field : Data1->storePendingUnattended()) {
        const QString typed
            = field.text.isEmpty() ? QStringLiteral(u"（空）") : QStringLiteral(u"“%1”").arg(field.text);
        lines.append(QStringLiteral(u"程序结束时，%1 的“%2”没有保存，输入的内容是%3。%4")
                         .arg(which, field.column, typed, field.reason));
    }
    // Nobody can correct it now: what was refused is given up (and has been
    // told), so that nothing is left to ask about when the window goes.
    Data1->discardPending();
    return lines;
}

void Form2::XGKL_Click() { Form3::showModal(m_seams); }

void Form2::GUANYU_Click() { GuanYu1::showOwnedBy(m_seams, this); }

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    // Character keys typed into the look-up box reach Text6_KeyPress with
    // their character code; the key itself goes on to the box.
    if (watched == Text6 && event->type() == QEvent::KeyPress) {
        if (const int code = keyAscii(static_cast<QKeyEvent *>(event)))
            Text6_KeyPress(code);
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form2::closeEvent(QCloseEvent *event)
{
    // Closing writes a pending edit or new card first; when the write is
    // refused the window stays open with the typed text in its box, unless
    // the user gives the change up.
    if (!mayLeave(QStringLiteral(u"关闭窗口"))) {
        event->ignore();
        return;
    }
    backUpOnLeaving();
    QMainWindow::closeEvent(event);
}
