#include "platform/DataFolder.h"

#include "platform/DataFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <QFile>
#include <unistd.h>
#endif

namespace {

// Whether the user may create files in the folder. On Unix the system's own
// answer (access), which knows about read-only mounts as well as modes.
bool canWriteIn(const QString &folder)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#else
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
#endif
}

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// Why a folder could not be made: the nearest part of the path that exists
// is a file, or cannot be written.
QString whyNotCreated(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    if (!QFileInfo(existing).isDir())
        return QStringLiteral(u"%1 不是文件夹").arg(shown(existing));
    if (!canWriteIn(existing))
        return QStringLiteral(u"没有在 %1 中建立文件夹的权限").arg(shown(existing));
    return QStringLiteral(u"磁盘读写错误");
}

// Whether the program is installed: its folder is the bin folder of an
// installation (/usr/bin, /usr/local/bin, ...), with the program's desktop
// entry installed beside it in share/applications. root may write there,
// but data files have no place among installed programs.
bool isInstalled(const QString &programFolder)
{
    return QFileInfo(programFolder).fileName() == QLatin1String("bin")
        && QFileInfo::exists(
            QDir(programFolder).filePath(QStringLiteral("../share/applications/tolu-cards.desktop")));
}

} // namespace

DataFolder chooseDataFolder(const QString &requested, const QString &programFolder)
{
    if (!requested.isEmpty())
        return {QDir::cleanPath(QDir(requested).absolutePath()), DataFolder::CommandLine};
    if (dataFileExists(QDir(programFolder).filePath(databaseFileName()))
        || (canWriteIn(programFolder) && !isInstalled(programFolder)))
        return {programFolder, DataFolder::BesideProgram};
    return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), DataFolder::UserData};
}

QString prepareDataFolder(const DataFolder &folder)
{
    if (folder.path.isEmpty())
        return QStringLiteral(u"找不到用户的数据目录（没有设置 HOME）。请用 --data-dir 指定数据目录。");
    QFileInfo info(folder.path);
    if (!info.exists() && !info.isSymLink()) {
        if (folder.source != DataFolder::UserData)
            return QStringLiteral(
                u"数据目录 %1 不存在。请先建立这个文件夹，或用 --data-dir 指定一个已有的文件夹。")
                .arg(shown(folder.path));
        if (!QDir().mkpath(folder.path))
            return QStringLiteral(u"无法建立数据目录 %1：%2。可以用 --data-dir 指定另一个文件夹。")
                .arg(shown(folder.path), whyNotCreated(folder.path));
        info.refresh();
    }
    if (!info.isDir())
        return QStringLiteral(
            u"数据目录 %1 不是文件夹。请把同名的文件移走，或用 --data-dir 指定另一个文件夹。")
            .arg(shown(folder.path));
    if (!canWriteIn(folder.path))
        return QStringLiteral(u"数据目录 %1 不可写入，程序无法在其中保存积分卡。请让这个文件夹可以写入，或用 "
                              u"--data-dir 指定另一个文件夹。")
            .arg(shown(folder.path));
    return {};
}
