#include "app/Program.h"

#include "auth/Form1.h"
#include "cards/Form2.h"
#include "platform/Identity.h"

#include <QGuiApplication>

Form1 *Program::start()
{
    const Seams seams = m_seams;
    Form1 *login = seams.windows.instance<Form1>([seams] {
        return new Form1(seams, [seams] {
            Form2 *cards = seams.windows.instance<Form2>([seams] { return new Form2(seams); });
            cards->show();
        });
    });
    login->show();
    return login;
}

void setApplicationIdentity()
{
    setCoreApplicationIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("tolu-cards"));
}
