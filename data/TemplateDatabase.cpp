/*
 * Reads the template resource whole; an unopenable resource yields empty bytes.
 */
#include "data/TemplateDatabase.h"

#include <QFile>

QByteArray templateDatabase()
{
    QFile resource(templateDatabaseResource());
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}
