#include "platform/QtMessageBoxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QMessageBox::Icon qtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MsgResult QtMessageBoxes::show(QWidget *parent, const Message &message)
{
    // Held by a guarded pointer: if the parent goes away while the box is
    // open, it takes the box with it.
    // A window that is still loading is not on screen yet: the box then
    // centres itself on the screen instead of on the window's future place.
    QWidget *owner = parent && parent->isVisible() ? parent : nullptr;
    QPointer<QMessageBox> box
        = new QMessageBox(qtIcon(message.icon), message.title, message.text, QMessageBox::NoButton, owner);
    box->setTextFormat(Qt::PlainText);
    if (message.buttons == MsgButtons::YesNo) {
        box->addButton(QMessageBox::Yes)->setText(QStringLiteral(u"是(&Y)"));
        box->addButton(QMessageBox::No)->setText(QStringLiteral(u"否(&N)"));
        // Closing the box or pressing Esc answers No, never Yes.
        box->setEscapeButton(QMessageBox::No);
        box->setDefaultButton(message.defaultButton == MsgResult::Yes ? QMessageBox::Yes : QMessageBox::No);
    } else {
        box->addButton(QMessageBox::Ok)->setText(QStringLiteral(u"确定"));
        box->setEscapeButton(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    // Plain captions, as the platform's own message boxes have them.
    for (QAbstractButton *button : box->buttons())
        button->setIcon(QIcon());

    box->exec();
    if (!box)
        return message.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    const bool yes = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
    delete box;

    if (message.buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return yes ? MsgResult::Yes : MsgResult::No;
}
