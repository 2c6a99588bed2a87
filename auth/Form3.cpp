/*
 * Runs the change-password dialog. The constructor builds the controls and binds the hidden Text4
 * to column ma of table dl. It then refreshes the data control, so Text4 holds the stored digest.
 * Command1_Click checks the old password's salted digest against Text4. If the two new entries
 * agree and are not empty, it writes the new digest through Edit, SetField and Update. The window
 * deletes itself when closed, and showModal runs it modally.
 */
#include "auth/Form3.h"

#include "auth/PasswordBox.h"
#include "data/DataControl.h"
#include "digest/Module1.h"
#include "platform/Artwork.h"
#include "platform/Controls.h"
#include "platform/Twips.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Form3::Form3(const Seams &seams)
    : m_seams(seams)
{
    setObjectName(QStringLiteral("Form3"));
    // Every close, whether by Command1, Command2 or the title bar, deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(u"修改登录口令"));
    setWindowIcon(programIcon());
    // An ordinary resizable window with the usual title-bar buttons; its
    // controls keep their places when it is resized.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
        | Qt::WindowCloseButtonHint);
    // Sizes are given in twips and converted by twips().
    resize(twips(2985), twips(2895));

    buildControls();
    // Form_Load needs Data1, which only buildControls creates. The refresh comes after Form_Load,
    // so the record is read from the database that Form_Load set up.
    Form_Load();
    Data1->refresh();
    centreOnScreen(this);
}

void Form3::buildControls()
{
    // clang-format off
    const ControlSet controls = ::buildControls(this, {
        { .name = QStringLiteral("Label1"), .caption = QStringLiteral(u"原口令"),
          .left = 120, .top = 120, .tabIndex = 3, .autoSize = true },
        { .name = QStringLiteral("Text1"), .kind = ControlKind::TextBox,
          .left = 120, .top = 360, .width = 2655, .height = 270, .tabIndex = 0 },
        { .name = QStringLiteral("Label2"), .caption = QStringLiteral(u"新口令"),
          .left = 120, .top = 720, .tabIndex = 4, .autoSize = true },
        { .name = QStringLiteral("Text2"), .kind = ControlKind::TextBox,
          .left = 120, .top = 960, .width = 2655, .height = 270, .tabIndex = 1 },
        { .name = QStringLiteral("Label3"), .caption = QStringLiteral(u"再次输入新口令"),
          .left = 120, .top = 1320, .tabIndex = 5, .autoSize = true },
        { .name = QStringLiteral("Text3"), .kind = ControlKind::TextBox,
          .left = 120, .top = 1560, .width = 2655, .height = 270, .tabIndex = 2 },
        { .name = QStringLiteral("Check1"), .kind = ControlKind::CheckBox, .caption = QStringLiteral(u"可视"),
          .left = 1800, .top = 1920, .width = 855, .height = 180, .tabIndex = 9 },
        { .name = QStringLiteral("Command1"), .kind = ControlKind::Button, .caption = QStringLiteral(u"确定"),
          .left = 240, .top = 2280, .width = 1215, .height = 495, .tabIndex = 6 },
        { .name = QStringLiteral("Command2"), .kind = ControlKind::Button, .caption = QStringLiteral(u"取消"),
          .left = 1560, .top = 2280, .width = 1215, .height = 495, .tabIndex = 7 },
        { .name = QStringLiteral("Text4"), .kind = ControlKind::TextBox,
          .left = 360, .top = 3120, .width = 2055, .height = 270, .tabIndex = 8, .readOnly = true,
          .secret = true },
    });
    // clang-format on
    Label1 = controls.get<QLabel>(QStringLiteral("Label1"));
    Label2 = controls.get<QLabel>(QStringLiteral("Label2"));
    Label3 = controls.get<QLabel>(QStringLiteral("Label3"));
    Text1 = controls.get<QLineEdit>(QStringLiteral("Text1"));
    Text2 = controls.get<QLineEdit>(QStringLiteral("Text2"));
    Text3 = controls.get<QLineEdit>(QStringLiteral("Text3"));
    Text4 = controls.get<QLineEdit>(QStringLiteral("Text4"));
    Check1 = controls.get<QCheckBox>(QStringLiteral("Check1"));
    Command1 = controls.get<QPushButton>(QStringLiteral("Command1"));
    Command2 = controls.get<QPushButton>(QStringLiteral("Command2"));

    // Only the three typed boxes get the "*" mask. Text4 stays a hidden, read-only field fed by
    // the database.
    for (QLineEdit *box : {Text1, Text2, Text3})
        makePasswordBox(box);
    Text4->hide(); // the stored digest is never shown
    connect(Check1, &QCheckBox::toggled, this, &Form3::Check1_Click);
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);

    // Parented to the window, the data control is deleted with it. It reports through the same
    // message boxes that tell() uses.
    Data1 = new DataControl(m_seams.boxes, this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("dl"));
    Data1->bind(Text4, QStringLiteral("ma"));
    Text1->setFocus();
}

void Form3::Form_Load() { useDatabaseBesideProgram(*Data1, m_seams, this); }

void Form3::tell(const QString &text, MsgIcon icon)
{
    // Every message carries the program's title and a single OK button; only the icon varies.
    m_seams.boxes.show(this, {text, toluTitle(), MsgButtons::Ok, icon});
}

void Form3::Check1_Click()
{
    // Checked means shown plainly, so the mask is the checkbox's negation. All three boxes change
    // together.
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
    // The old password is checked only by digest: its salted digest must equal the stored one that
    // the refresh put into Text4.
    if (saltedPasswordDigest(Text1->text()) != Text4->text()) {
        tell(QStringLiteral(u"原口令错误！"), MsgIcon::Critical);
        return;
    }
    const QString newPassword = Text2->text();
    // An empty confirmation, two new entries that differ, or an empty new password all give the
    // same message and leave the stored digest untouched.
    if (Text3->text().isEmpty() || newPassword != Text3->text() || newPassword.isEmpty()) {
        tell(QStringLiteral(u"不能空/两次新口令不相同，请修改！"), MsgIcon::Critical);
        return;
    }
    // A write that fails has been reported by the data control; the window
    // then stays open with everything as typed, and says no success.
    if (!Data1->Edit())
        return;
    // Only the salted digest of the new password is written, never its text.
    Data1->SetField(QStringLiteral("ma"), saltedPasswordDigest(newPassword));
    if (!Data1->Update())
        return;
    tell(QStringLiteral(u"修改成功"), MsgIcon::None);
    // After the success message the window closes and, because of WA_DeleteOnClose, is deleted.
    close();
}

void Form3::Command2_Click() { close(); }

// Esc does nothing: none of the window's buttons answers it (取消 closes the
// window only when it is clicked, or pressed with the focus on it), and a
// dialog's own Esc would close it.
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
    // The window source is given a factory that builds a Form3 with the same seams; exec blocks
    // until the window closes.
    Form3 *window = seams.windows.instance<Form3>([&] { return new Form3(seams); });
    window->exec();
}
