/*
 * Supplies the running program's clock and folders from Qt's current time and the program file's
 * folder. The data directory uses the folder it was given and falls back to the program's folder
 * when that is empty. In messages it names itself as the program's own folder, or as "数据目录"
 * followed by its native path.
 */
#include "platform/SystemSeams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

QString DataDirectory::path() const
{
    return m_folder.path.isEmpty() ? QCoreApplication::applicationDirPath() : m_folder.path;
}

QString ProgramDirectory::path() const { return QCoreApplication::applicationDirPath(); }

QString DataDirectory::nameInMessages() const
{
    // A folder named on the command line may be the program's own folder.
    const QString folder = QFileInfo(path()).canonicalFilePath();
    const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    // canonicalFilePath gives an empty string for a folder that does not exist, so the emptiness
    // test keeps a missing folder from counting as the program's own.
    if (m_folder.source == DataFolder::BesideProgram || (!folder.isEmpty() && folder == program))
        return AppDirectory::nameInMessages();
    return QStringLiteral(u"数据目录 %1").arg(QDir::toNativeSeparators(path()));
}
