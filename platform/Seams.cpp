#include "platform/Seams.h"

#include <QDir>
#include <QFileInfo>

QString AppDirectory::filePath(const QString &fileName) const
{
    return QDir(path()).filePath(fileName);
}

bool dataFileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}
