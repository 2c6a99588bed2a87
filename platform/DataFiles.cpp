#include "platform/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    default: return QString::fromLocal8Bit(std::strerror(error));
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

bool writeNewFile(const QString &path, const QByteArray &bytes, QString *reason)
{
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
#ifdef Q_OS_UNIX
    QByteArray temp = QFile::encodeName(
        QDir(dir).filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX")));
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    const int fd = ::mkstemp(temp.data());
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        // mkstemp makes the file private; a data file gets the ordinary
        // permissions of a new file (0666 less the umask).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // Best effort: some file systems (FAT) keep permissions of their own.
        (void)::fchmod(fd, 0666 & ~mask);
        if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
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
        ::unlink(temp.constData());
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
    QFile temp(QDir(dir).filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".tmp")));
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Someone else's temporary file of that name is left alone.
        if (reason)
            *reason = temp.errorString();
        return false;
    }
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        if (reason)
            *reason = temp.errorString();
        temp.remove();
        return false;
    }
    temp.close();
    if (!temp.rename(path)) {
        if (reason)
            *reason = temp.errorString();
        temp.remove();
        return false;
    }
    return true;
#endif
}
