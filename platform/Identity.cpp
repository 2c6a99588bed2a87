#include "platform/Identity.h"

#include <QCoreApplication>

void setCoreApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral(u"Tolu积分卡管理系统"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.00"));
    QCoreApplication::setOrganizationName(QStringLiteral(u"Ketra工作室"));
}
