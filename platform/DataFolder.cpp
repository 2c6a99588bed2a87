#include "platform/DataFolder.h"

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

} // namespace

DataFolder chooseDataFolder(const QString &requested, const QString &programFolder)
{
    if (!requested.isEmpty())
        return {QDir::cleanPath(QDir(requested).absolutePath()), DataFolder::CommandLine};
    if (canWriteIn(programFolder))
        return {programFolder, DataFolder::BesideProgram};
    return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), DataFolder::UserData};
}
