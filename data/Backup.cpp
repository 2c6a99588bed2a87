#include "data/Backup.h"

#include "data/RecordSource.h"
#include "platform/DataFiles.h"
#include "platform/NewFile.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Pages copied per step when progress is shown (16 MB at 4 KB a page).
constexpr int pagesPerStep = 4096;

QString baseName() { return QFileInfo(databaseFileName()).completeBaseName(); }

// The engine's failure as the user reads it, in Chinese.
QString engineFailure(sqlite3 *db, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL: return QStringLiteral(u"磁盘空间不足");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral(u"数据库文件正被其他程序长时间占用，请稍后再试");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return QStringLiteral(u"数据库文件不是本程序的数据库，或者已经损坏");
    case SQLITE_READONLY: return QStringLiteral(u"数据库文件是只读的");
    case SQLITE_NOMEM: return QStringLiteral(u"内存不足");
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral(u"没有访问权限");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        const int errnum = db ? sqlite3_system_errno(db) : 0;
        if (errnum != 0)
            return systemErrorText(errnum);
        return (rc & 0xff) == SQLITE_CANTOPEN ? QStringLiteral(u"无法打开数据库文件")
                                              : QStringLiteral(u"磁盘读写错误");
    }
    default: return QStringLiteral(u"数据库引擎错误（代码 %1）").arg(rc);
    }
}

struct Connection {
    sqlite3 *db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    int open(const QString &path, int flags)
    {
        const int rc = sqlite3_open_v2(sqliteFileName(path).constData(), &db, flags, nullptr);
        if (db) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, RecordSource::busyTimeoutMs);
        }
        return rc;
    }
};

// Why the file at path cannot be read as a database, or an empty string.
QString unreadable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral(u"数据库文件不存在");
    if (!info.isFile())
        return QStringLiteral(u"数据库文件的位置上是一个文件夹");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral(u"没有读取数据库文件的权限");
    return {};
}

// Runs the online backup from one open connection into another. With a
// progress callback it copies a batch of pages per step (a program's write
// may come in between, and the copy then starts over, so it stays
// consistent); otherwise all pages in one step.
int runBackup(sqlite3 *to, sqlite3 *from, const CopyProgress &progress, QString *reason)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        *reason = engineFailure(to, sqlite3_extended_errcode(to));
        return sqlite3_extended_errcode(to);
    }
    int rc;
    do {
        rc = sqlite3_backup_step(backup, progress ? pagesPerStep : -1);
        if (progress && (rc == SQLITE_OK || rc == SQLITE_DONE)) {
            const int total = sqlite3_backup_pagecount(backup);
            progress(total - sqlite3_backup_remaining(backup), total);
        }
    } while (rc == SQLITE_OK);
    const int finish = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE)
        rc = finish;
    else if (rc != SQLITE_OK)
        *reason = engineFailure(rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? nullptr : to, rc);
    if (rc != SQLITE_DONE && rc != SQLITE_OK && reason->isEmpty())
        *reason = engineFailure(to, rc);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Why a new file cannot be made in a folder, in Chinese.
QString folderReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral(u"没有写入该文件夹的权限");
    case EROFS: return QStringLiteral(u"文件夹所在的磁盘是只读的");
    case ENOENT: return QStringLiteral(u"文件夹不存在");
    case EEXIST: return QStringLiteral(u"已有同名的文件或文件夹");
    default: return systemErrorText(error);
    }
}

const QRegularExpression &dailyName()
{
    static const QRegularExpression re(
        QStringLiteral("^%1-[0-9]{8}\\.mdb$").arg(QRegularExpression::escape(baseName())));
    return re;
}

// The hidden temporary files of copies into the backup folder: a daily
// backup's or a copy the administration command named after the time.
const QRegularExpression &temporaryName()
{
    static const QRegularExpression re(QStringLiteral("^\\.%1-[0-9][0-9-]*\\.mdb\\.[A-Za-z0-9]{6}$")
                                           .arg(QRegularExpression::escape(baseName())));
    return re;
}

// Removes a temporary file that no copy is writing any more: one that can be
// locked (a writer holds the lock until it has removed its file).
bool removeIfStale(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened, named;
    const bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(native.constData(), &named) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino
        && ::unlink(native.constData()) == 0;
    ::close(fd);
    return removed;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace

QString backupFolderName() { return QStringLiteral("backups"); }

QString dailyBackupFileName(const QDate &day)
{
    return QStringLiteral("%1-%2.mdb").arg(baseName(), day.toString(QStringLiteral("yyyyMMdd")));
}

bool copyDatabase(const QString &source, const QString &target, QString *reason, const CopyProgress &progress)
{
    QString why = unreadable(source);
    if (!why.isEmpty()) {
        *reason = why;
        return false;
    }
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        *reason = QStringLiteral(u"已有同名的文件或文件夹");
        return false;
    }
    if (!QFileInfo(targetInfo.absolutePath()).isDir()) {
        *reason = QFileInfo::exists(targetInfo.absolutePath()) ? QStringLiteral(u"路径中有一项不是文件夹")
                                                               : QStringLiteral(u"文件夹不存在");
        return false;
    }
    // Only ever read: the source is opened read-only.
    Connection from;
    int rc = from.open(source, SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK) {
        *reason = engineFailure(from.db, rc);
        return false;
    }
    NewFile temporary(target);
    if (!temporary.isValid()) {
        *reason = temporary.reason();
        return false;
    }
    Connection to;
    rc = to.open(temporary.path(), SQLITE_OPEN_READWRITE);
    // The copy needs no journal: it is linked in under its name only when
    // complete and synced, and thrown away otherwise.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            to.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *reason = engineFailure(to.db, rc);
        return false;
    }
    rc = runBackup(to.db, from.db, progress, &why);
    if (rc != SQLITE_OK) {
        // A failure to read the source (not our file, damaged) or to write the copy.
        *reason = why;
        return false;
    }
    sqlite3_close_v2(to.db);
    to.db = nullptr;
    if (!temporary.commit()) {
        *reason = temporary.reason();
        return false;
    }
    return true;
}

bool restoreDatabase(const QString &source, const QString &live, QString *reason)
{
    QString why = unreadable(source);
    if (!why.isEmpty()) {
        *reason = why;
        return false;
    }
    Connection from;
    int rc = from.open(source, SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK) {
        *reason = engineFailure(from.db, rc);
        return false;
    }
    Connection to;
    // Never creates the live file: it must be there to be restored into.
    rc = to.open(live, SQLITE_OPEN_READWRITE);
    // The same durable settings as every write of the program.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(to.db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *reason = engineFailure(to.db, rc);
        return false;
    }
    // All pages in one step: one transaction of the live file, so that a
    // program reading it sees the old contents or the new, never a mixture.
    rc = runBackup(to.db, from.db, {}, &why);
    if (rc != SQLITE_OK) {
        *reason = why;
        return false;
    }
    return true;
}

QStringList pruneDailyBackups(const QString &folder, int keep, const QString &keepAlso)
{
    const QDir dir(folder);
    QStringList removed;
    // Plain files only: a link or a folder of such a name is not ours.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    QStringList daily;
    for (const QString &name : files) {
        if (dailyName().match(name).hasMatch())
            daily.append(name);
        else if (temporaryName().match(name).hasMatch() && removeIfStale(dir.filePath(name)))
            removed.append(name);
    }
    // The name holds the date, so the newest sort last.
    std::sort(daily.begin(), daily.end());
    const qsizetype excess = daily.size() - keep;
    for (qsizetype i = 0; i < excess; ++i) {
        if (daily.at(i) == keepAlso)
            continue;
        if (QFile::remove(dir.filePath(daily.at(i))))
            removed.append(daily.at(i));
    }
    return removed;
}

QString DailyBackup::message() const
{
    return QStringLiteral(u"无法自动备份积分卡数据库（备份放在文件夹 %1 中）：%2。积分卡数据没有受到影响，"
                          u"下次退出程序时会再试。")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), reason);
}

DailyBackup makeDailyBackup(const QString &database, const QDate &today)
{
    DailyBackup result;
    const QDir folder(QDir(QFileInfo(database).absolutePath()).filePath(backupFolderName()));
    result.path = folder.filePath(dailyBackupFileName(today));
    if (QFileInfo::exists(result.path) || QFileInfo(result.path).isSymLink()) {
        result.outcome = DailyBackup::AlreadyMade;
        return result;
    }
    {
        Connection db;
        int rc = db.open(database, SQLITE_OPEN_READONLY);
        sqlite3_stmt *stmt = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db.db, "SELECT EXISTS (SELECT 1 FROM hm)", -1, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            // No card table: not a file of ours, nothing to keep.
            sqlite3_finalize(stmt);
            result.outcome = DailyBackup::NoCards;
            return result;
        }
        rc = sqlite3_step(stmt);
        const bool hasCards = rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) != 0;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW) {
            result.reason = engineFailure(db.db, rc);
            return result;
        }
        if (!hasCards) {
            result.outcome = DailyBackup::NoCards;
            return result;
        }
    }
    if (!QFileInfo(folder.path()).isDir()) {
        if (QFileInfo::exists(folder.path()) || QFileInfo(folder.path()).isSymLink()) {
            result.reason = QStringLiteral(u"那里有一个同名的文件，不是文件夹");
            return result;
        }
#ifdef Q_OS_UNIX
        if (::mkdir(QFile::encodeName(folder.path()).constData(), 0777) != 0 && errno != EEXIST) {
            result.reason = folderReason(errno);
            return result;
        }
#else
        if (!QDir().mkdir(folder.path())) {
            result.reason = QStringLiteral(u"无法建立文件夹");
            return result;
        }
#endif
    }
    if (!copyDatabase(database, result.path, &result.reason))
        return result;
    result.outcome = DailyBackup::Made;
    pruneDailyBackups(folder.path(), keptDailyBackups, dailyBackupFileName(today));
    return result;
}
