#include "auth/Form3.h"

#include "auth/Module1.h"
#include "auth/PasswordBox.h"
#include "data/DataControl.h"
#include "platform/Artwork.h"
#include "platform/Twips.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

Form3::Form3(const Seams &seams) : m_seams(seams)
{
    setObjectName(QStringLiteral("Form3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"修改登录口令"));
    setWindowIcon(programIcon());
    resize(twips(2985), twips(2895));

    buildControls();
    Form_Load();
    Data1->refresh();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Form3::buildControls()
{
    struct PasswordRow {
        QLabel *&label;
        const char *labelName;
        QString caption;
        QLineEdit *&box;
        const char *boxName;
        int top;
    };
    const PasswordRow rows[] = {
        {Label1, "Label1", QStringLiteral(u"原口令"), Text1, "Text1", 120},
        {Label2, "Label2", QStringLiteral(u"新口令"), Text2, "Text2", 720},
        {Label3, "Label3", QStringLiteral(u"再次输入新口令"), Text3, "Text3", 1320},
    };
    for (const PasswordRow &row : rows) {
        row.label = new QLabel(row.caption, this);
        row.label->setObjectName(QLatin1String(row.labelName));
        row.label->move(twips(120), twips(row.top));
        row.label->adjustSize();
        row.box = new QLineEdit(this);
        row.box->setObjectName(QLatin1String(row.boxName));
        row.box->setGeometry(twipsRect(120, row.top + 240, 2655, 270));
        makePasswordBox(row.box);
    }

    Check1 = new QCheckBox(QStringLiteral(u"可视"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(twipsRect(1800, 1920, 855, 180));
    connect(Check1, &QCheckBox::toggled, this, &Form3::Check1_Click);

    Command1 = new QPushButton(QStringLiteral(u"确定"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twipsRect(240, 2280, 1215, 495));
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    Command2 = new QPushButton(QStringLiteral(u"取消"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twipsRect(1560, 2280, 1215, 495));
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);
    // Neither button answers Enter: the window has no default button.
    for (QPushButton *button : {Command1, Command2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    Text4 = new QLineEdit(this);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setGeometry(twipsRect(360, 3120, 2055, 270));
    Text4->setReadOnly(true);
    Text4->hide();

    for (QLabel *label : {Label1, Label2, Label3})
        label->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Check1);

    Data1 = new DataControl(m_seams.boxes, this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("dl"));
    Data1->bind(Text4, QStringLiteral("ma"));
    Text1->setFocus();
}

void Form3::Form_Load()
{
    useDatabaseBesideProgram(*Data1, m_seams, this);
}

void Form3::tell(const QString &text, MsgIcon icon)
{
    m_seams.boxes.show(this, {text, toluTitle(), MsgButtons::Ok, icon});
}

void Form3::Check1_Click()
{
    const bool masked = !Check1->isChecked();
    for (QLineEdit *box : {Text1, Text2, Text3})
        setPasswordMasked(box, masked);
}

void Form3::Command1_Click()
{
    if (Text1->text().isEmpty()) {
        tell(QStringLiteral(u"原口令不能空！"), MsgIcon::Warning);
        return;
    }
    if (saltedPasswordDigest(Text1->text()) != Text4->text()) {
        tell(QStringLiteral(u"原口令错误！"), MsgIcon::Critical);
        return;
    }
    const QString newPassword = Text2->text();
    if (Text3->text().isEmpty() || newPassword != Text3->text() || newPassword.isEmpty()) {
        tell(QStringLiteral(u"不能空/两次新口令不相同，请修改！"), MsgIcon::Critical);
        return;
    }
    // A write that fails has been reported by the record source; the
    // window then stays open with everything as typed, and says no success.
    if (!Data1->Edit())
        return;
    Data1->SetField(QStringLiteral("ma"), saltedPasswordDigest(newPassword));
    if (!Data1->Update())
        return;
    tell(QStringLiteral(u"修改成功"), MsgIcon::None);
    close();
}

void Form3::Command2_Click()
{
    close();
}

// Esc does not close the window either: it has no cancel button.
void Form3::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form3::showModal(const Seams &seams)
{
    Form3 *window = seams.windows.instance<Form3>([&] { return new Form3(seams); });
    window->exec();
}
