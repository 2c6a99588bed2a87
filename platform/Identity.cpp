/*
 * Sets the version and the names that Qt's standard folders are built from: an empty maker and a
 * command name on freedesktop systems, maker and program elsewhere.
 */
#include "platform/Identity.h"

#include <QCoreApplication>

void setCoreApplicationIdentity()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.00"));
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("tolu-cards"));
#else
    QCoreApplication::setOrganizationName(QStringLiteral(u"Ketra工作室"));
    QCoreApplication::setApplicationName(QStringLiteral(u"Tolu积分卡管理系统"));
#endif
}
