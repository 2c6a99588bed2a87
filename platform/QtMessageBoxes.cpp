#include "platform/QtMessageBoxes.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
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

// A question must be answered with one of its buttons: Esc and the window's
// close button do not answer it, as with the platform's own Yes/No boxes.
// A notice with just OK may be dismissed either way.
class AnswerBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool mustAnswer = false;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (mustAnswer && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (mustAnswer) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

// Keeps the box at least as wide as its title needs, so that a short message
// does not cut "Tolu提示" off in the title bar.
void makeRoomForTitle(QMessageBox *box)
{
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid)
        return;
    const int titleBarExtras = 120; // window icon and the title bar's buttons
    const int width = box->fontMetrics().horizontalAdvance(box->windowTitle()) + titleBarExtras;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
        grid->columnCount());
}

} // namespace

MsgResult QtMessageBoxes::show(QWidget *parent, const Message &message)
{
    // Held by a guarded pointer: if the parent goes away while the box is
    // open, it takes the box with it.
    // A window that is still loading is not on screen yet: the box then
    // centres itself on the screen instead of on the window's future place.
    QWidget *owner = parent && parent->isVisible() ? parent : nullptr;
    QPointer<AnswerBox> box
        = new AnswerBox(qtIcon(message.icon), message.title, message.text, QMessageBox::NoButton, owner);
    box->mustAnswer = message.buttons == MsgButtons::YesNo;
    if (box->mustAnswer)
        box->setWindowFlag(Qt::WindowCloseButtonHint, false);
    box->setTextFormat(Qt::PlainText);
    if (message.buttons == MsgButtons::YesNo) {
        box->addButton(QMessageBox::Yes)->setText(QStringLiteral(u"是(&Y)"));
        box->addButton(QMessageBox::No)->setText(QStringLiteral(u"否(&N)"));
        box->setDefaultButton(message.defaultButton == MsgResult::Yes ? QMessageBox::Yes : QMessageBox::No);
    } else {
        box->addButton(QMessageBox::Ok)->setText(QStringLiteral(u"确定"));
        box->setEscapeButton(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
    }
    // Plain captions, as the platform's own message boxes have them.
    for (QAbstractButton *button : box->buttons())
        button->setIcon(QIcon());

    makeRoomForTitle(box);
    box->exec();
    if (!box)
        return message.buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    const bool yes = box->standardButton(box->clickedButton()) == QMessageBox::Yes;
    delete box;

    if (message.buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return yes ? MsgResult::Yes : MsgResult::No;
}
