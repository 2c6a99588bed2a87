#include "auth/Form1.h"

#include "auth/Module1.h"
#include "auth/PasswordBox.h"
#include "about/GuanYu1.h"
#include "data/DataControl.h"
#include "platform/Artwork.h"
#include "platform/DataFiles.h"
#include "platform/Twips.h"

#include <QCheckBox>
#include <QEventLoopLocker>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

const QColor darkBlue(0, 0, 192);

// A label that sizes itself to its caption and lets the picture show through.
QLabel *autoLabel(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->move(twips(left), twips(top));
    label->adjustSize();
    return label;
}

} // namespace

Form1::Form1(const Seams &seams, std::function<void()> showCardWindow)
    : m_seams(seams), m_showCardWindow(std::move(showCardWindow))
{
    setObjectName(QStringLiteral("Form1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"登录用户口令 积分卡管理 -Tolu系列软件"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(twips(5040), twips(3015));

    buildControls();
    Form_Load();
    Data1->refresh();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Form1::buildControls()
{
    // Back to front: the picture lies behind every other control.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twipsRect(0, 0, 855, 255));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Label1 = autoLabel(this, "Label1", QStringLiteral(u"请输入管理员密码："), 480, 720);
    Label2 = autoLabel(this, "Label2", QStringLiteral(u"密码可视"), 3240, 1320);
    Label3 = autoLabel(this, "Label3", QStringLiteral(u"欢迎使用Tolu系列软件"), 3120, 2760);
    Label4 = new QLabel(QStringLiteral(u"Ketra工作室主页"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont linkFont(QStringLiteral(u"宋体"));
    linkFont.setPointSize(9);
    linkFont.setUnderline(true);
    Label4->setFont(linkFont);
    Label4->move(twips(120), twips(2760));
    Label4->adjustSize();

    for (QLabel *link : {Label3, Label4}) {
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, darkBlue);
        link->setPalette(palette);
        link->setCursor(handCursor());
        link->installEventFilter(this);
    }
    Label3->setToolTip(QStringLiteral(u"关于"));
    Label4->setToolTip(QStringLiteral(u"点击打开网页"));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(1080, 960, 2895, 270));
    Text1->setToolTip(QStringLiteral(u"请输入密码"));
    makePasswordBox(Text1);
    Text1->installEventFilter(this);

    Command1 = new QPushButton(QStringLiteral(u"登入"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(1440, 1680, 2055, 495));
    Command1->setAutoDefault(false);
    Command1->setDefault(false);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    // Only the box shows: the caption lies beyond the control's width, and
    // Label2 beside it serves as its caption.
    Check1 = new QCheckBox(QStringLiteral(u"可视"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(twipsRect(3000, 1320, 200, 180));
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);

    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(twipsRect(1800, 3240, 1695, 270));
    Text2->setReadOnly(true);
    Text2->hide();

    for (QLabel *label : {Label1, Label2, Label3, Label4, Image1})
        label->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Check1);

    Data1 = new DataControl(m_seams.boxes, this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("dl"));
    Data1->bind(Text2, QStringLiteral("ma"));

    Image1->lower();
    Text1->setFocus();
}

QString Form1::databasePath() const { return m_seams.appDir.filePath(databaseFileName()); }
QString Form1::picturePath() const { return m_seams.appDir.filePath(pictureFileName()); }

void Form1::Form_Load()
{
    Image1->resize(twips(10000), twips(10000));

    if (dataFileExists(databasePath())) {
        Data1->setDatabaseName(databasePath());
    } else {
        Data1->setDatabaseName(QString());
        const MsgResult answer = m_seams.boxes.show(
            this, {QStringLiteral(u"数据库文件 toludatayinba.mdb 不在主目录 是否要创建新的数据库？"), toluTitle(),
                   MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
        if (answer == MsgResult::Yes)
            CreateDatabaseFile();
    }

    if (dataFileExists(picturePath())) {
        loadPicture(picturePath());
    } else {
        const MsgResult answer = m_seams.boxes.show(
            this, {QStringLiteral(u"背景图文件1 bjt.jpg 不在主目录，是否要创建？"), toluTitle(), MsgButtons::YesNo,
                   MsgIcon::None, MsgResult::Yes});
        if (answer == MsgResult::Yes)
            CreatePictureFile();
    }
}

// Writes a data file out of the program's own copy (resource id). The
// completion message shows only when the file was written whole; otherwise
// the user is told why it could not be created, and the window goes on as if
// the answer had been No. Returns whether the file exists afterwards.
bool Form1::writeDataFile(int id, const QString &path, const QString &done, const QString &failed)
{
    const QByteArray bytes = customResource(id);
    QString reason = QStringLiteral(u"程序中缺少该文件的内容");
    if (!bytes.isEmpty() && writeNewFile(path, bytes, &reason))
        m_seams.boxes.show(this, {done, toluTitle()});
    else
        m_seams.boxes.show(this, {failed + reason, toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
    return dataFileExists(path);
}

void Form1::CreateDatabaseFile()
{
    if (writeDataFile(101, databasePath(), QStringLiteral(u"创建完成，默认登录口令为 640273815"),
                      QStringLiteral(u"无法创建数据库文件 toludatayinba.mdb：")))
        Data1->setDatabaseName(databasePath());
}

void Form1::CreatePictureFile()
{
    if (writeDataFile(102, picturePath(), QStringLiteral(u"创建 bjt.jpg 完成"),
                      QStringLiteral(u"无法创建背景图文件 bjt.jpg：")))
        loadPicture(picturePath());
}

// The picture is drawn unscaled from the window's top-left corner; the
// window shows the part that fits.
void Form1::loadPicture(const QString &path)
{
    if (!m_picture.load(path)) {
        m_seams.boxes.show(this, {QStringLiteral(u"背景图文件 bjt.jpg 无法显示。删除该文件后重新启动程序，即可重新创建。"),
                                  toluTitle(), MsgButtons::Ok, MsgIcon::Warning});
        return;
    }
    Image1->setPixmap(m_picture);
    Image1->resize(m_picture.deviceIndependentSize().toSize());
}

void Form1::Command1_Click()
{
    if (Text1->text().isEmpty()) {
        m_seams.boxes.show(this, {QStringLiteral(u"不能空"), toluTitle(), MsgButtons::Ok, MsgIcon::Warning});
        return;
    }
    if (Text2->text() == saltedPasswordDigest(Text1->text())) {
        // The login window goes first; the locker keeps the program from
        // ending in the moment when no window of it is open.
        QEventLoopLocker keepRunning;
        close();
        if (m_showCardWindow)
            m_showCardWindow();
        return;
    }
    m_seams.boxes.show(this, {QStringLiteral(u"登录失败，有可能是密码错误！"), toluTitle(), MsgButtons::Ok,
                              MsgIcon::Critical});
}

void Form1::Text1_KeyPress(int keyAscii)
{
    if (keyAscii == 13)
        Command1_Click();
}

void Form1::Check1_Click()
{
    setPasswordMasked(Text1, !Check1->isChecked());
}

void Form1::Label3_Click()
{
    GuanYu1::showOwnedBy(m_seams, this);
}

void Form1::Label4_Click()
{
    openHomePage(m_seams, this);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            Text1_KeyPress(13);
    } else if ((watched == Label3 || watched == Label4) && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *label = static_cast<QLabel *>(watched);
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (watched == Label3)
                Label3_Click();
            else
                Label4_Click();
        }
    }
    return QWidget::eventFilter(watched, event);
}
