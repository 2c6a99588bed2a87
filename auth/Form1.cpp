#include "auth/Form1.h"

#include "about/GuanYu1.h"
#include "auth/LoginPicture.h"
#include "auth/PasswordBox.h"
#include "data/DataControl.h"
#include "data/ServerConnection.h"
#include "data/ServerDatabase.h"
#include "data/TemplateDatabase.h"
#include "digest/Module1.h"
#include "legacy/ConvertLegacy.h"
#include "legacy/LegacyFile.h"
#include "platform/Artwork.h"
#include "platform/Controls.h"
#include "platform/DataFiles.h"
#include "platform/Keys.h"
#include "platform/Twips.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QEventLoopLocker>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

Form1::Form1(const Seams &seams, std::function<void()> showCardWindow)
    : m_seams(seams)
    , m_showCardWindow(std::move(showCardWindow))
{
    setObjectName(QStringLiteral("Form1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"登录用户口令 积分卡管理 -Tolu系列软件"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setClientSizeTwips(this, 5040, 3015);

    buildControls();
    Form_Load();
    Data1->refresh();
    centreOnScreen(this);
}

void Form1::buildControls()
{
    const QColor darkBlue(0, 0, 192);
    // Back to front: the picture lies behind every other control, and the
    // labels are drawn over it with a transparent background.
    // clang-format off
    const ControlSet controls = ::buildControls(this, {
        { .name = QStringLiteral("Image1"), .left = 0, .top = 0, .width = 855, .height = 255 },
        { .name = QStringLiteral("Label1"), .caption = QStringLiteral(u"请输入管理员密码："),
          .left = 480, .top = 720, .tabIndex = 2, .autoSize = true },
        { .name = QStringLiteral("Label2"), .caption = QStringLiteral(u"密码可视"),
          .left = 3240, .top = 1320, .tabIndex = 5, .autoSize = true },
        { .name = QStringLiteral("Label3"), .caption = QStringLiteral(u"欢迎使用Tolu系列软件"),
          .left = 3120, .top = 2760, .tabIndex = 6, .textColour = darkBlue, .autoSize = true },
        { .name = QStringLiteral("Label4"), .caption = QStringLiteral(u"Ketra工作室主页"),
          .left = 120, .top = 2760, .tabIndex = 7, .textColour = darkBlue, .autoSize = true },
        { .name = QStringLiteral("Text1"), .kind = ControlKind::TextBox,
          .left = 1080, .top = 960, .width = 2895, .height = 270, .tabIndex = 0 },
        { .name = QStringLiteral("Command1"), .kind = ControlKind::Button, .caption = QStringLiteral(u"登入"),
          .left = 1440, .top = 1680, .width = 2055, .height = 495, .tabIndex = 1 },
        // Only the box shows: the caption lies beyond the control's width,
        // and Label2 beside it serves as its caption.
        { .name = QStringLiteral("Check1"), .kind = ControlKind::CheckBox, .caption = QStringLiteral(u"可视"),
          .left = 3000, .top = 1320, .width = 200, .height = 180, .tabIndex = 3 },
        { .name = QStringLiteral("Text2"), .kind = ControlKind::TextBox,
          .left = 1800, .top = 3240, .width = 1695, .height = 270, .tabIndex = 4, .readOnly = true,
          .secret = true },
    });
    // clang-format on
    Image1 = controls.get<CaptionLabel>(QStringLiteral("Image1"));
    Label1 = controls.get<CaptionLabel>(QStringLiteral("Label1"));
    Label2 = controls.get<CaptionLabel>(QStringLiteral("Label2"));
    Label3 = controls.get<CaptionLabel>(QStringLiteral("Label3"));
    Label4 = controls.get<CaptionLabel>(QStringLiteral("Label4"));
    Text1 = controls.get<QLineEdit>(QStringLiteral("Text1"));
    Text2 = controls.get<QLineEdit>(QStringLiteral("Text2"));
    Check1 = controls.get<QCheckBox>(QStringLiteral("Check1"));
    Command1 = controls.get<QPushButton>(QStringLiteral("Command1"));

    QFont linkFont = songTiFont(9);
    linkFont.setUnderline(true);
    Label4->setFont(linkFont);
    Label3->setToolTip(QStringLiteral(u"关于"));
    Label4->setToolTip(QStringLiteral(u"点击打开网页"));
    for (CaptionLabel *link : {Label3, Label4})
        link->setCursor(handCursor());
    connect(Label3, &CaptionLabel::clicked, this, &Form1::Label3_Click);
    connect(Label4, &CaptionLabel::clicked, this, &Form1::Label4_Click);

    Text1->setToolTip(QStringLiteral(u"请输入密码"));
    makePasswordBox(Text1);
    Text1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Check1, &QCheckBox::toggled, this, &Form1::Check1_Click);
    Text2->hide();

    Data1 = new DataControl(m_seams.boxes, this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("dl"));
    Data1->bind(Text2, QStringLiteral("ma"));
    Text1->setFocus();
}

QString Form1::databasePath() const { return m_seams.appDir.filePath(databaseFileName()); }
QString Form1::picturePath() const { return m_seams.appDir.filePath(pictureFileName()); }

void Form1::Form_Load()
{
    Image1->resize(twips(10000), twips(10000));
    // A start that was cut off while writing a data file out left its
    // hidden temporary file behind; nothing else would ever remove it.
    removeStaleTemporaryFiles(m_seams.appDir.path());

    const QString server = m_seams.appDir.server();
    if (!server.isEmpty()) {
        UseServer(server);
    } else if (dataFileExists(databasePath())) {
        Data1->setDatabaseName(databasePath());
        if (legacyFormatOf(databasePath()) != LegacyFormat::None)
            OfferConversion();
    } else {
        Data1->setDatabaseName(QString());
        const MsgResult answer = m_seams.boxes.show(this,
            {QStringLiteral(u"数据库文件 %1 不在%2 是否要创建新的数据库？")
                    .arg(databaseFileName(), m_seams.appDir.nameInMessages()),
                toluTitle(), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
        if (answer == MsgResult::Yes)
            CreateDatabaseFile();
    }

    if (dataFileExists(picturePath())) {
        loadPicture(picturePath());
    } else {
        const MsgResult answer = m_seams.boxes.show(this,
            {QStringLiteral(u"背景图文件1 %1 不在%2，是否要创建？")
                    .arg(pictureFileName(), m_seams.appDir.nameInMessages()),
                toluTitle(), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
        if (answer == MsgResult::Yes)
            CreatePictureFile();
    }
}

// The cards are on a database server (several tills share them). Its tables
// are used when they are the program's. A server without them is set up
// from the template (the sample cards and the default password, as a new
// file) after the same kind of question the missing file gets. Anything
// else (a server that cannot be reached, a wrong password, tables of
// another program) is told, the server is left as it is, and the window
// opens without a database, so every login is refused.
void Form1::UseServer(const QString &server)
{
    Data1->setDatabaseName(QString());
    const ServerState state = inspectServer(server);
    if (state.kind == ServerState::Empty) {
        const MsgResult answer = m_seams.boxes.show(this,
            {QStringLiteral(u"数据库服务器 %1 上没有本程序的数据库 是否要创建新的数据库？")
                    .arg(serverDisplayName(server)),
                toluTitle(), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
        if (answer != MsgResult::Yes)
            return;
        const DataError error = provisionServer(server);
        if (error.isError()) {
            m_seams.boxes.show(this,
                {QStringLiteral(u"无法在数据库服务器上创建数据库：") + error.message(), toluTitle(),
                    MsgButtons::Ok, MsgIcon::Critical});
            return;
        }
        m_seams.boxes.show(this, {QStringLiteral(u"创建完成，默认登录口令为 640273815"), toluTitle()});
    } else if (state.kind != ServerState::Ready) {
        m_seams.boxes.show(this, {state.error.message(), toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
        return;
    }
    Data1->setServer(server);
    Data1->setDatabaseName(server);
}

// Writes a data file out of the program's own copy (bytes). The
// completion message shows only when the file was written whole; otherwise
// the user is told why it could not be created, and the window goes on as if
// the answer had been No. Returns whether the file exists afterwards.
bool Form1::writeDataFile(
    const QByteArray &bytes, const QString &path, const QString &done, const QString &failed)
{
    QString reason = QStringLiteral(u"程序中缺少该文件的内容");
    if (!bytes.isEmpty() && writeNewFile(path, bytes, &reason))
        m_seams.boxes.show(this, {done, toluTitle()});
    else
        m_seams.boxes.show(this, {failed + reason, toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
    return dataFileExists(path);
}

void Form1::CreateDatabaseFile()
{
    if (writeDataFile(templateDatabase(), databasePath(),
            QStringLiteral(u"创建完成，默认登录口令为 640273815"),
            QStringLiteral(u"无法创建数据库文件 %1：").arg(databaseFileName())))
        Data1->setDatabaseName(databasePath());
}

void Form1::CreatePictureFile()
{
    if (writeDataFile(loginPicture(), picturePath(), QStringLiteral(u"创建 %1 完成").arg(pictureFileName()),
            QStringLiteral(u"无法创建背景图文件 %1：").arg(pictureFileName())))
        loadPicture(picturePath());
}

// The database beside the program is a card file of the program this one
// replaces (Access 97 format). On Yes it is converted, and the start-up goes
// on with the converted file: the cards and the password carry over. On No
// the file is left alone and reported once as a file this program cannot
// open, as any foreign file is; a conversion that does not succeed (or is
// cancelled) also leaves it exactly as it was, and says why.
void Form1::OfferConversion()
{
    const QString kept = QFileInfo(keptNameFor(databasePath())).fileName();
    const MsgResult answer = m_seams.boxes.show(this,
        {QStringLiteral(u"数据库文件 toludatayinba.mdb 是旧版程序的格式。是否要把它转换为本程序的格式？"
                        u"\n转换后，原来的文件会改名为 %1 保留。")
                .arg(kept),
            toluTitle(), MsgButtons::YesNo, MsgIcon::None, MsgResult::Yes});
    if (answer != MsgResult::Yes)
        return;
    QString keptPath;
    const LegacyResult result = ConvertOldDatabase(&keptPath);
    if (result.ok()) {
        m_seams.boxes.show(this,
            {QStringLiteral(u"转换完成：共 %1 张卡。原来的文件已改名为 %2 保留。")
                    .arg(result.cards)
                    .arg(QFileInfo(keptPath).fileName()),
                toluTitle()});
        return;
    }
    // Told here: the control is not to report the old file a second time.
    Data1->setDatabaseName(QString());
    m_seams.boxes.show(this,
        {result.message(), toluTitle(), MsgButtons::Ok,
            result.kind == LegacyResult::Cancelled ? MsgIcon::None : MsgIcon::Critical});
}

// Converts with a progress window (cards done of the cards in total) that
// can cancel; the window stays responsive, since the reader's output is
// taken from the event loop as it comes.
LegacyResult Form1::ConvertOldDatabase(QString *keptPath)
{
    LegacyConversion conversion(databasePath(), m_seams.programFolder.filePath(legacyReaderFileName()));
    QProgressDialog progress(isVisible() ? this : nullptr);
    progress.setObjectName(QStringLiteral("ConvertProgress"));
    progress.setWindowTitle(toluTitle());
    progress.setWindowIcon(programIcon());
    progress.setLabelText(QStringLiteral(u"正在转换旧格式的数据库……"));
    progress.setCancelButtonText(QStringLiteral(u"取消"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(500);
    progress.setRange(0, 0);
    // Wide enough for the longest count, so that the window keeps its size
    // while the numbers grow.
    progress.setMinimumWidth(progress.fontMetrics().horizontalAdvance(
                                 QStringLiteral(u"正在转换旧格式的数据库：已转换 8888888 / 8888888 张卡"))
        + 60);
    // Queued: the dialog's update may run the event loop, which must not
    // happen while the converter is in the middle of the reader's output.
    connect(
        &conversion, &LegacyConversion::progress, &progress,
        [&progress](qint64 cards, qint64 total) {
            progress.setMaximum(int(qMax<qint64>(total, 1)));
            progress.setValue(int(qMin(cards, total)));
            progress.setLabelText(
                QStringLiteral(u"正在转换旧格式的数据库：已转换 %1 / %2 张卡").arg(cards).arg(total));
        },
        Qt::QueuedConnection);
    connect(&progress, &QProgressDialog::canceled, &conversion, &LegacyConversion::cancel);
    QEventLoop loop;
    connect(&conversion, &LegacyConversion::finished, &loop, &QEventLoop::quit);
    conversion.start(databasePath());
    loop.exec();
    progress.hide();

    LegacyResult result = conversion.result();
    QString reason;
    if (result.ok() && !replaceWithConverted(databasePath(), conversion.convertedFile(), keptPath, &reason)) {
        QFile::remove(conversion.convertedFile());
        result.kind = LegacyResult::SwitchFailed;
        result.detail = reason;
    }
    return result;
}

// The picture is drawn unscaled from the window's top-left corner; the
// window shows the part that fits.
void Form1::loadPicture(const QString &path)
{
    if (!m_picture.load(path)) {
        m_seams.boxes.show(this,
            {QStringLiteral(u"背景图文件 %1 无法显示。删除该文件后重新启动程序，即可重新创建。")
                    .arg(pictureFileName()),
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
    m_seams.boxes.show(this,
        {QStringLiteral(u"登录失败，有可能是密码错误！"), toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
}

void Form1::Text1_KeyPress(int keyAscii)
{
    if (keyAscii == keyAsciiEnter)
        Command1_Click();
}

void Form1::Check1_Click() { setPasswordMasked(Text1, !Check1->isChecked()); }

void Form1::Label3_Click() { GuanYu1::showOwnedBy(m_seams, this); }

void Form1::Label4_Click() { openHomePage(m_seams, this); }

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        if (const int code = keyAscii(static_cast<QKeyEvent *>(event)))
            Text1_KeyPress(code);
    }
    return QWidget::eventFilter(watched, event);
}
