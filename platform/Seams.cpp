#include "platform/Seams.h"

#include <QDir>
#include <QFileInfo>

QString AppDirectory::filePath(const QString &fileName) const { return QDir(path()).filePath(fileName); }

bool dataFileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool openHomePage(const Seams &seams, QWidget *parent)
{
    QString reason;
    if (seams.launcher.open(homePageAddress(), &reason))
        return true;
    seams.boxes.show(parent,
        Message{QStringLiteral(u"无法打开工作室主页 %1\n原因：%2").arg(homePageAddress(), reason),
            toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
    return false;
}
