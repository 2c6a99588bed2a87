/*
 * Creates a hidden temporary file beside the target, fills it, and publishes it under the target's
 * name without replacing anything. On Unix, mkstemp makes the file, an exclusive flock is held
 * while the descriptor is open, and commit syncs, hard-links, unlinks the temporary name and syncs
 * the folder. Elsewhere QFile opens and renames by name, and m_fd only marks validity. m_error
 * keeps the last errno-style code for reason().
 */
#include "platform/NewFile.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

NewFile::NewFile(const QString &target)
    : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    m_path = QFile::encodeName(
        QDir(info.absolutePath()).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX")));
#ifdef Q_OS_UNIX
    // mkstemp overwrites the six X's in m_path in place, so afterwards m_path names the real file.
    m_fd = ::mkstemp(m_path.data());
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // Retried only on EINTR; the lock lasts as long as m_fd stays open.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    // mkstemp makes the file private; the copy gets the ordinary
    // permissions of a new file (0666 less the umask).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(m_fd, 0666 & ~mask);
#else
    // Drops the "XXXXXX" and appends "tmp", giving ".name.tmp"; NewOnly makes a second writer of
    // the same target fail instead of sharing the file.
    m_path.chop(6);
    m_path.append("tmp");
    QFile file(QFile::decodeName(m_path));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        m_fd = 1;
    else
        m_error = EACCES;
#endif
}

NewFile::~NewFile()
{
    // Nothing to remove when creation failed, or after commit has published the file and set m_fd
    // to -1.
    if (m_fd < 0)
        return;
#ifdef Q_OS_UNIX
    ::unlink(m_path.constData());
    ::close(m_fd);
#else
    QFile::remove(QFile::decodeName(m_path));
#endif
}

bool NewFile::isValid() const { return m_fd >= 0; }

QString NewFile::path() const { return QFile::decodeName(m_path); }

bool NewFile::write(const char *data, qint64 size)
{
#ifdef Q_OS_UNIX
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
#else
    QFile file(path());
    if (!file.open(QIODevice::Append) || file.write(data, size) != size) {
        m_error = ENOSPC;
        return false;
    }
    return true;
#endif
}

bool NewFile::commit()
{
#ifdef Q_OS_UNIX
    if (::fsync(m_fd) != 0) {
        m_error = errno;
        return false;
    }
    const QByteArray target = QFile::encodeName(m_target);
    // link fails with EEXIST when the target already exists, which is what keeps an existing entry
    // from being replaced.
    if (::link(m_path.constData(), target.constData()) != 0) {
        const int error = errno;
        // File systems without hard links (FAT, some network shares): a
        // rename after a fresh check is the best there is.
        struct stat st;
        if (!((error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
                && ::lstat(target.constData(), &st) != 0 && errno == ENOENT
                && ::rename(m_path.constData(), target.constData()) == 0)) {
            m_error = error;
            return false;
        }
    }
    ::unlink(m_path.constData());
    ::close(m_fd);
    m_fd = -1;
    // Syncing the folder makes the new entry durable; a failure here is ignored because the file
    // is already in place.
    const int dir
        = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
#else
    if (QFileInfo::exists(m_target)) {
        m_error = EEXIST;
        return false;
    }
    if (!QFile::rename(path(), m_target)) {
        m_error = EACCES;
        return false;
    }
    m_fd = -1;
    return true;
#endif
}

QString NewFile::reason() const
{
    switch (m_error) {
    case EACCES:
    case EPERM: return QStringLiteral(u"没有写入该文件夹的权限");
    case EROFS: return QStringLiteral(u"文件夹所在的磁盘是只读的");
    case ENOENT: return QStringLiteral(u"文件夹不存在");
    case ENOTDIR: return QStringLiteral(u"路径中有一项不是文件夹");
    case EEXIST: return QStringLiteral(u"已有同名的文件或文件夹");
    default: return systemErrorText(m_error);
    }
}
