#include "platform/DataFiles.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
QString reasonFor(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral(u"没有写入该文件夹的权限");
    case EROFS: return QStringLiteral(u"文件所在的磁盘是只读的");
    case ENOSPC:
    case EDQUOT: return QStringLiteral(u"磁盘空间不足");
    case EEXIST: return QStringLiteral(u"已有同名的文件或文件夹");
    case ENOENT:
    case ENOTDIR: return QStringLiteral(u"文件夹不存在");
    case EIO: return QStringLiteral(u"磁盘读写错误");
    default: return systemErrorText(error);
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
#endif

} // namespace

bool dataFileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The temporary files of writeNewFile: hidden, beside the file, named after
// it. On Unix mkstemp fills the six X with letters and digits.
QString temporaryFileTemplate(const QString &fileName)
{
#ifdef Q_OS_UNIX
    return QLatin1Char('.') + fileName + QStringLiteral(".XXXXXX");
#else
    return QLatin1Char('.') + fileName + QStringLiteral(".tmp");
#endif
}

bool writeNewFile(const QString &path, const QByteArray &bytes, QString *reason)
{
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
#ifdef Q_OS_UNIX
    const QByteArray pattern
        = QFile::encodeName(QDir(dir).filePath(temporaryFileTemplate(target.fileName())));
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    QByteArray temp;
    int fd = -1;
    int error = 0;
    // The temporary file is locked for as long as it exists, so that the
    // clean-up of another copy of the program starting meanwhile
    // (removeStaleTemporaryFiles) leaves it alone. That clean-up may have
    // removed it in the moment between its creation and the lock; it then
    // has no name any more, and a new one is made.
    for (int attempt = 0; attempt < 3 && fd < 0 && error == 0; ++attempt) {
        temp = pattern;
        fd = ::mkstemp(temp.data());
        if (fd < 0) {
            error = errno;
            break;
        }
        // Best effort: where the file system has no locks, the clean-up
        // cannot lock the file either, and then never removes it.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0 && error == 0)
        error = EBUSY;
    if (fd >= 0) {
        // mkstemp makes the file private; a data file gets the ordinary
        // permissions of a new file (0666 less the umask).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // Best effort: some file systems (FAT) keep permissions of their own.
        (void)::fchmod(fd, 0666 & ~mask);
        if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
            error = errno;
        // link() refuses to replace an existing entry, so nothing that is
        // there already can be overwritten, even if it appeared meanwhile.
        if (error == 0 && ::link(temp.constData(), finalName.constData()) != 0) {
            error = errno;
            // Some file systems (FAT, some network shares) have no hard
            // links; there a rename after a fresh check is the best we have.
            struct stat st;
            if ((error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
                && ::lstat(finalName.constData(), &st) != 0 && errno == ENOENT
                && ::rename(temp.constData(), finalName.constData()) == 0)
                error = 0;
        }
        // Removed while still locked; closing releases the lock. The bytes
        // are on disk already (fsync), so closing cannot lose them.
        ::unlink(temp.constData());
        ::close(fd);
    }
    if (error != 0) {
        if (reason)
            *reason = reasonFor(error);
        return false;
    }
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
#else
    if (QFileInfo::exists(path)) {
        if (reason)
            *reason = QStringLiteral(u"已有同名的文件或文件夹");
        return false;
    }
    // While the file is open here, Windows lets nobody else delete it: that
    // protects it from another copy's clean-up.
    QFile temp(QDir(dir).filePath(temporaryFileTemplate(target.fileName())));
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Someone else's temporary file of that name is left alone.
        if (reason)
            *reason = QStringLiteral(u"无法建立临时文件");
        return false;
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        if (reason)
            *reason = QStringLiteral(u"写入文件时出错");
        temp.remove();
        return false;
    }
    temp.close();
    if (!temp.rename(path)) {
        if (reason)
            *reason = QStringLiteral(u"无法把临时文件改为正式的文件名");
        temp.remove();
        return false;
    }
    return true;
#endif
}

int removeStaleTemporaryFiles(const QString &folder)
{
    QStringList patterns;
    for (const QString &name : {databaseFileName(), pictureFileName()}) {
        QString pattern = QRegularExpression::escape(temporaryFileTemplate(name));
#ifdef Q_OS_UNIX
        pattern.replace(QStringLiteral("XXXXXX"), QStringLiteral("[A-Za-z0-9]{6}"));
#endif
        patterns.append(pattern);
    }
    const QRegularExpression ours(QStringLiteral("^(?:%1)$").arg(patterns.join(QLatin1Char('|'))));
    const QDir dir(folder);
    int removed = 0;
    // Plain files only: a link or a folder of such a name is not ours.
    const QStringList candidates
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : candidates) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = dir.filePath(name);
#ifdef Q_OS_UNIX
        // A writer holds the lock on its temporary file until it has removed
        // it: a file that can be locked is one that nobody writes any more.
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened, named;
        // Still the file that was locked (not a new one of the same name)?
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino && ::unlink(native.constData()) == 0)
            ++removed;
        ::close(fd);
#else
        if (QFile::remove(path))
            ++removed;
#endif
    }
    return removed;
}

QString serverSettingIn(const QString &folder)
{
    const QString path = QDir(folder).filePath(serverSettingsFileName());
    if (!dataFileExists(path))
        return {};
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(QStringLiteral("server/connection")).toString().trimmed();
}
