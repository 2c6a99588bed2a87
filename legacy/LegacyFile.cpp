/*
 * Recognises old card files by their header and puts a converted database in place on disk. On
 * Unix, replaceWithConverted first gives the old file its kept name as a hard link, falling back
 * to a rename where links are refused, then renames the converted file over the old name, syncing
 * the folder after each step and undoing the first step if the second fails. publishConverted
 * likewise links under a name that must not exist, so an existing file makes it fail rather than
 * be overwritten. Other platforms use plain Qt renames without folder syncs.
 */
#include "legacy/LegacyFile.h"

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
    case ENOTDIR: return QStringLiteral(u"文件或文件夹不存在");
    case EIO: return QStringLiteral(u"磁盘读写错误");
    // Any error not listed gets the system's own text, decoded from the local encoding.
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// Makes the folder's entries (a new name, a rename) durable.
void syncFolderOf(const QString &path)
{
    // O_DIRECTORY makes the open fail on anything but a folder; a folder that cannot be opened is
    // simply left unsynced, with no report.
    const int fd = ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    // lstat looks at the names themselves, not at what a symbolic link points to; the same device
    // and inode means two links to one file.
    return ::lstat(native(a).constData(), &sa) == 0 && ::lstat(native(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool exists(const QString &path)
{
    struct stat st;
    // Any lstat failure other than ENOENT, such as EACCES, counts as existing, so a name that
    // cannot be looked at is never taken as free.
    return ::lstat(native(path).constData(), &st) == 0 || errno != ENOENT;
}

// File systems without hard links (FAT, some network shares).
bool noHardLinks(int error)
{
    // Callers take these errors from link() as a reason to fall back to a rename.
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV;
}
#endif

QString keptName(const QString &path, int number)
{
    const QFileInfo info(path);
    // For example "a.b.mdb" with number 3 becomes "a.b-旧格式(3).mdb": completeBaseName keeps every
    // dot but the last.
    QString name = info.completeBaseName() + QStringLiteral(u"-旧格式");
    if (number > 1)
        name += QStringLiteral("(%1)").arg(number);
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.dir().filePath(name);
}

} // namespace

LegacyFormat legacyFormatOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LegacyFormat::None;
    const QByteArray header = file.read(0x15);
    // Reading 0x15 bytes makes header[0x14] exist; a shorter file, or one without the 16-byte
    // signature at offset 4, is None.
    if (header.size() < 0x15 || header.mid(4, 16) != QByteArray("Standard Jet DB\0", 16))
        return LegacyFormat::None;
    switch (header[0x14]) {
    case 0: return LegacyFormat::Jet3;
    case 1: return LegacyFormat::Jet4;
    default: return LegacyFormat::None;
    }
}

QString keptNameFor(const QString &path)
{
    // The loop ends only at a free name or one already linked to the old file; number 1 adds no
    // suffix, 2 adds "(2)".
    for (int number = 1;; ++number) {
        const QString candidate = keptName(path, number);
#ifdef Q_OS_UNIX
        if (!exists(candidate) || sameFile(candidate, path))
            return candidate;
#else
        if (!QFileInfo::exists(candidate))
            return candidate;
#endif
    }
}

bool syncFile(const QString &path, QString *reason)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(native(path).constData(), O_RDONLY);
    // error keeps the first failure: open's errno, otherwise fsync's.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    if (error != 0 && reason)
        *reason = reasonFor(error);
    return error == 0;
#else
    QFile file(path);
    // Here success means only that the file opens for writing and QFile's buffer flushes.
    const bool ok = file.open(QIODevice::ReadWrite) && file.flush();
    if (!ok && reason)
        *reason = file.errorString();
    return ok;
#endif
}

bool replaceWithConverted(const QString &path, const QString &converted, QString *keptPath, QString *reason)
{
#ifdef Q_OS_UNIX
    const QByteArray oldName = native(path);
    QString kept;
    bool linked = false; // the old file has its kept name as a second link
    bool moved = false; // no hard links here: the old file was renamed
    // Each name taken between keptNameFor and link (EEXIST) costs one attempt; after 1000 the
    // switch gives up with EEXIST.
    for (int attempt = 0; attempt < 1000 && !linked && !moved; ++attempt) {
        kept = keptNameFor(path);
        if (sameFile(kept, path)) {
            linked = true; // left by an earlier switch that was cut off
            break;
        }
        if (::link(oldName.constData(), native(kept).constData()) == 0) {
            linked = true;
            break;
        }
        const int error = errno;
        if (error == EEXIST)
            continue; // the name was taken meanwhile: take the next one
        if (!noHardLinks(error)) {
            *reason = reasonFor(error);
            return false;
        }
        // Without hard links the old file is renamed first: the moment
        // between the two renames cannot be avoided there, and the old
        // content stays whole under its kept name throughout.
        if (exists(kept))
            continue;
        // The rename puts the old content under the kept name, so path is briefly missing until
        // the converted file is renamed in.
        if (::rename(oldName.constData(), native(kept).constData()) != 0) {
            *reason = reasonFor(errno);
            return false;
        }
        moved = true;
    }
    if (!linked && !moved) {
        *reason = reasonFor(EEXIST);
        return false;
    }
    // The kept name must be durable before the old name is replaced, or a stop could leave the old
    // content under no name.
    syncFolderOf(path);

    // errno is saved before the undo calls, which may overwrite it.
    if (::rename(native(converted).constData(), oldName.constData()) != 0) {
        const int error = errno;
        // Undo: a renamed old file goes back to its name; a second link is just removed, the old
        // file never having left path.
        if (moved)
            ::rename(native(kept).constData(), oldName.constData());
        else
            ::unlink(native(kept).constData());
        syncFolderOf(path);
        *reason = reasonFor(error);
        return false;
    }
    syncFolderOf(path);
    *keptPath = kept;
    return true;
#else
    // Without the Unix path, the old file is renamed away first and renamed back if the converted
    // one cannot take its place.
    const QString kept = keptNameFor(path);
    if (!QFile::rename(path, kept)) {
        *reason = QStringLiteral(u"无法改名");
        return false;
    }
    if (!QFile::rename(converted, path)) {
        QFile::rename(kept, path);
        *reason = QStringLiteral(u"无法改名");
        return false;
    }
    *keptPath = kept;
    return true;
#endif
}

bool publishConverted(const QString &converted, const QString &target, QString *reason)
{
#ifdef Q_OS_UNIX
    const QByteArray from = native(converted);
    const QByteArray to = native(QFileInfo(target).absoluteFilePath());
    // link fails with EEXIST when target exists, which is what keeps target from being
    // overwritten.
    if (::link(from.constData(), to.constData()) != 0) {
        int error = errno;
        if (noHardLinks(error))
            error = exists(target) ? EEXIST : ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
        if (error != 0) {
            *reason = reasonFor(error);
            return false;
        }
    } else {
        ::unlink(from.constData());
    }
    syncFolderOf(target);
    return true;
#else
    if (QFileInfo::exists(target) || !QFile::rename(converted, target)) {
        *reason = QStringLiteral(u"已有同名的文件或文件夹");
        return false;
    }
    return true;
#endif
}
