/*
 * Reads the picture from resource :/custom/102, or returns empty when it cannot be opened.
 */
#include "auth/LoginPicture.h"

#include <QFile>

QByteArray loginPicture()
{
    QFile resource(QStringLiteral(":/custom/102"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}
