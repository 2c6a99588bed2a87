/*
 * The folder helpers build on the virtual path(), so a fake needs to override only that.
 * openHomePage reports a launcher failure in a critical box with only OK, then returns false.
 */
#include "platform/Seams.h"

#include "platform/DataFiles.h"

#include <QDir>

QString AppDirectory::filePath(const QString &fileName) const { return QDir(path()).filePath(fileName); }

QString AppDirectory::server() const { return serverSettingIn(path()); }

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
