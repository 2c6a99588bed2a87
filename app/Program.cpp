#include "app/Program.h"

#include "auth/Form1.h"
#include "cards/Form2.h"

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
    QCoreApplication::setApplicationName(QStringLiteral(u"Tolu积分卡管理系统"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.00"));
    QCoreApplication::setOrganizationName(QStringLiteral(u"Ketra工作室"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tolu-cards"));
}
