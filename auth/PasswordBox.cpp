/*
 * Gives line edits a "*" password mask through a per-box proxy style, with input-method
 * composition kept off.
 */
#include "auth/PasswordBox.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace {

class AsteriskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        // Only the password-character hint is answered; every other hint goes to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void makePasswordBox(QLineEdit *box)
{
    auto *style = new AsteriskStyle;
    // The box takes the style as its child, so the style is deleted with the box.
    style->setParent(box);
    box->setStyle(style);
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setEchoMode(QLineEdit::Password);
}

void setPasswordMasked(QLineEdit *box, bool masked)
{
    box->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // Leaving password mode would turn the input method back on.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
}
