#include "data/RecordSource.h"

#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <cerrno>
#include <functional>
#include <map>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

QString quoted(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

quint32 bigEndian(const QByteArray &bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// Why a file cannot be opened for reading, in Chinese.
QString unreadableReason(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? QStringLiteral(u"没有读取该文件的权限")
                                                 : systemErrorText(errno);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
    return QStringLiteral(u"无法读取该文件");
}

// Checks the file's 100-byte header before the engine sees the file: the
// engine would treat an empty file as a new database and write to it, and
// reports some damage only later, on the first read of a missing page.
bool looksLikeSQLiteFile(const QString &path, QString *ioReason, bool *unreadable)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *unreadable = true;
        *ioReason = unreadableReason(path);
        return false;
    }
    const qint64 size = file.size();
    const QByteArray header = file.read(100);
    static const QByteArray magic("SQLite format 3\0", 16);
    if (header.size() != 100 || !header.startsWith(magic))
        return false;
    qint64 pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return false;
    // A file with a hot journal beside it may be short of what its header
    // says: a save was cut off, and SQLite puts the file back from the
    // journal when it opens it. Its size then proves nothing.
    if (QFileInfo(path + QStringLiteral("-journal")).size() > 0)
        return true;
    if (size < pageSize || size % pageSize != 0)
        return false;
    // The page count in the header is valid only while the change counter
    // and the version-valid-for number agree; then the file must hold it.
    const qint64 pageCount = bigEndian(header, 28, 4);
    if (pageCount != 0 && bigEndian(header, 24, 4) == bigEndian(header, 92, 4) && pageCount * pageSize > size)
        return false;
    return true;
}

QString fieldName(const QString &column) { return QStringLiteral(u"“") + column + QStringLiteral(u"”"); }

// The card table, its card number, and the index that serves look-ups by
// card number (see the template's schema); the plain index that earlier
// builds made in its place.
QString cardTable() { return QStringLiteral("hm"); }
QString cardNumberColumn() { return QStringLiteral(u"积分卡号"); }
QString lookupIndexName() { return QStringLiteral("hm_card_number_nocase"); }
QString oldLookupIndexName() { return QStringLiteral("hm_card_number"); }

// What keeps the file from being written, as far as the system tells: a
// read-only disk, the file's own permission, or its folder's (a save
// creates and deletes its journal file there).
enum class Blocker { Unknown, File, Folder, Disk };

Blocker whatBlocksWriting(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_UNIX
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    struct statvfs fs;
    if (::statvfs(folder.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return Blocker::Disk;
    if (::access(file.constData(), W_OK) != 0 && errno != ENOENT)
        return errno == EROFS ? Blocker::Disk : Blocker::File;
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno == EROFS ? Blocker::Disk : Blocker::Folder;
#else
    if (info.exists() && !info.isWritable())
        return Blocker::File;
    if (!QFileInfo(info.absolutePath()).isWritable())
        return Blocker::Folder;
#endif
    return Blocker::Unknown;
}

// The engine's reason for a failure that carries no system error, in
// Chinese (the engine's own text is English).
QString engineReason(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_NOMEM: return QStringLiteral(u"内存不足");
    case SQLITE_IOERR: return QStringLiteral(u"磁盘读写错误");
    case SQLITE_CANTOPEN: return QStringLiteral(u"无法打开文件");
    case SQLITE_FULL: return QStringLiteral(u"磁盘空间不足");
    case SQLITE_NOLFS:
    case SQLITE_TOOBIG: return QStringLiteral(u"文件或内容太大");
    case SQLITE_PROTOCOL: return QStringLiteral(u"无法给文件加锁");
    case SQLITE_SCHEMA: return QStringLiteral(u"数据库的结构被其他程序改变了");
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT: return QStringLiteral(u"操作被中断");
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral(u"没有访问权限");
    default: return QStringLiteral(u"数据库引擎错误（代码 %1）").arg(rc);
    }
}

} // namespace

QString DataError::message() const
{
    switch (kind) {
    case None: return {};
    case MissingFile: return QStringLiteral(u"找不到数据库文件 %1，无法打开。").arg(file);
    case NotDatabase:
        return QStringLiteral(u"文件 %1 不是本程序的数据库，或者已经损坏，无法打开。").arg(file);
    case MissingTable: return QStringLiteral(u"数据库中缺少表 %1，无法打开。").arg(table);
    case MissingColumn: return QStringLiteral(u"数据库的表 %1 中缺少字段 %2，无法打开。").arg(table, column);
    case Refused:
        if (rule == QLatin1String("length") && limit > 0)
            return QStringLiteral(u"无法保存：%1最多只能有 %2 个字符。")
                .arg(fieldName(column), QString::number(limit));
        if (rule == QLatin1String("empty"))
            return QStringLiteral(u"无法保存：%1不能为空。").arg(fieldName(column));
        if (rule == QLatin1String("type"))
            return QStringLiteral(u"无法保存：%1只能保存文字。").arg(fieldName(column));
        if (!column.isEmpty())
            return QStringLiteral(u"无法保存：%1的内容不符合数据库的规定。").arg(fieldName(column));
        return QStringLiteral(u"无法保存：输入的内容不符合数据库的规定。");
    case NoCurrentRow: return QStringLiteral(u"当前没有记录，无法完成这项操作。");
    case NotOpen: return QStringLiteral(u"没有打开数据库，输入的内容无法保存。");
    case RowGone: return QStringLiteral(u"无法保存：这条记录已被其他程序删除。");
    case Busy: return QStringLiteral(u"数据库文件 %1 正被其他程序使用，请稍后再试。").arg(file);
    case ReadOnly: return QStringLiteral(u"无法保存：数据库文件 %1 是只读的。").arg(file);
    case ReadOnlyFolder:
        return QStringLiteral(
            u"无法保存：数据库文件 %1 所在的文件夹不允许写入（保存时要在那里建立一个临时文件）。")
            .arg(file);
    case ReadOnlyDisk: return QStringLiteral(u"无法保存：数据库文件 %1 所在的磁盘是只读的。").arg(file);
    case RecoveryBlocked:
        return QStringLiteral(u"数据库文件 %1 上次的保存没有完成，需要先恢复，但是%2，无法恢复。")
            .arg(file, detail);
    case Io:
        if (detail.isEmpty())
            return QStringLiteral(u"读写数据库文件 %1 时出错。").arg(file);
        return QStringLiteral(u"读写数据库文件 %1 时出错：%2").arg(file, detail);
    case ServerUnreachable: return QStringLiteral(u"无法连接数据库服务器 %1：%2").arg(file, detail);
    case LoginRefused:
        return QStringLiteral(
            u"数据库服务器 %1 拒绝登录：用户名或密码不对（密码放在 .pgpass 文件或 PGPASSWORD 环境变量中）。")
            .arg(file);
    case ConnectionLost:
        return QStringLiteral(u"与数据库服务器 %1 的连接中断了，这次操作没有完成，输入的内容还在。"
                              u"连接恢复后再试一次即可。")
            .arg(file);
    case Timeout:
        return QStringLiteral(u"数据库服务器 %1 在 %2 秒内没有答复，这次操作没有完成，输入的内容还在。")
            .arg(file, QString::number(limit));
    case TableChanged:
        return QStringLiteral(u"数据库服务器 %1 上的表 %2 的结构被改变了，本程序无法再使用它，"
                              u"这次操作没有完成。请关闭程序，检查服务器上的表。")
            .arg(file, table);
    case TableDiffers:
        return QStringLiteral(u"数据库服务器 %1 上的表 %2 不是本程序的表（%3），本程序不使用它，也不改动它。")
            .arg(file, table, detail);
    case ServerError: return QStringLiteral(u"数据库服务器 %1 出错：%2").arg(file, detail);
    }
    return {};
}

namespace {

struct Finalize {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Binds one value: a QString is text (a null QString the empty text, never
// Null), an invalid or null variant is Null, a byte array a blob, a number
// a number. The windows only ever store text.
void bind(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QString) {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    } else if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt, index);
    } else if (type == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    } else if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
        || type == QMetaType::Long) {
        sqlite3_bind_int64(stmt, index, value.toLongLong());
    } else if (type == QMetaType::Double) {
        sqlite3_bind_double(stmt, index, value.toDouble());
    } else {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
}

} // namespace

struct RecordSource::Private {
    explicit Private(const QStringList &columns)
        : columns(columns)
    {
    }

    sqlite3 *db = nullptr;
    bool open = false;
    bool opening = false; // damage found while opening means "not our database"
    QString path;
    QString table;
    const QStringList &columns; // the record set's, as found when the table was opened
    QString selectList; // rowid and every column, for reading whole rows

    // The prepared statements, kept for the life of the connection: the
    // first row's when the table is opened, each other one on first use.
    Statement first, last, next, previous, byId, remove;
    std::map<QString, Statement> finds; // by column
    std::map<QString, Statement> inserts, updates; // by the set of columns written

    DataError error;
    QByteArray writeSettings = durableWriteSettings();

    Statement prepare(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        const int rc
            = sqlite3_prepare_v3(db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc);
        return Statement(stmt);
    }

    // Records a failure (which file and table it concerns is filled in
    // here) and returns false.
    bool fail(DataError failure)
    {
        failure.file = QFileInfo(path).fileName();
        failure.table = table;
        error = std::move(failure);
        return false;
    }

    // Turns an engine error into what the user is told, in Chinese: a
    // refused value names its CHECK constraint "<column>.<rule>" (see the
    // template's schema), which gives the field and the rule; a write that
    // the system refuses names what is read-only; anything else the
    // system's reason, or the engine's, never the engine's English text.
    bool fail(int rc)
    {
        switch (rc & 0xff) {
        case SQLITE_CONSTRAINT: {
            const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            static const QRegularExpression named(QStringLiteral("constraint failed: (.+)$"));
            const QString name = named.match(text).captured(1).trimmed();
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            const QString column = dot > 0 ? name.left(dot) : QString();
            const QString rule = dot > 0 ? name.mid(dot + 1) : name;
            return fail({.kind = DataError::Refused,
                .column = column,
                .rule = rule,
                .limit = rule == QLatin1String("length") ? lengthLimit(name) : 0});
        }
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return fail({.kind = DataError::Busy});
        case SQLITE_READONLY:
            if (rc == SQLITE_READONLY_DIRECTORY)
                return blocked(rc, Blocker::Folder);
            if (rc == SQLITE_READONLY_DBMOVED)
                return fail(
                    {.kind = DataError::Io, .detail = QStringLiteral(u"文件在使用中被移走或者删除了")});
            return blocked(rc, whatBlocksWriting(path));
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            if (opening)
                return fail({.kind = DataError::NotDatabase});
            return fail({.kind = DataError::Io, .detail = QStringLiteral(u"文件已经损坏")});
        case SQLITE_FULL: return fail({.kind = DataError::Io, .detail = QStringLiteral(u"磁盘空间不足")});
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN: {
            // The engine keeps the system's error number for these only;
            // for anything else it would be a stale one.
            const int errnum = db ? sqlite3_system_errno(db) : 0;
            if (errnum == EACCES || errnum == EPERM)
                return blocked(rc, whatBlocksWriting(path));
            if (errnum == EROFS)
                return blocked(rc, Blocker::Disk);
            return fail(
                {.kind = DataError::Io, .detail = errnum != 0 ? systemErrorText(errnum) : engineReason(rc)});
        }
        default: return fail({.kind = DataError::Io, .detail = engineReason(rc)});
        }
    }

    // The most characters that the length rule called constraint allows,
    // as the table's schema states it: CONSTRAINT "<name>" CHECK
    // (length(<column>) <= <limit>). 0 when the schema cannot be read or
    // states the rule in another form.
    int lengthLimit(const QString &constraint) const
    {
        sqlite3_stmt *stmt = nullptr;
        const char *sql = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?";
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return 0;
        const Statement schema(stmt);
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_ROW)
            return 0;
        const QString definition = QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        const QRegularExpression rule(
            QStringLiteral(R"(CONSTRAINT\s+%1\s+CHECK\s*\(\s*length\s*\([^()]*\)\s*<=\s*(\d+)\s*\))")
                .arg(QRegularExpression::escape(quoted(constraint))),
            QRegularExpression::CaseInsensitiveOption);
        return rule.match(definition).captured(1).toInt();
    }

    // A write that the system refuses. When an earlier save was cut off
    // (its journal is still there) and the engine failed while undoing it,
    // that is what the user must hear about: the file cannot be used until
    // it is put back.
    bool blocked(int rc, Blocker blocker)
    {
        const bool recovering = rc == SQLITE_READONLY_ROLLBACK
            || ((rc & 0xff) != SQLITE_READONLY && QFileInfo(path + QStringLiteral("-journal")).size() > 0);
        if (recovering) {
            QString cause = QStringLiteral(u"没有写入的权限");
            switch (blocker) {
            case Blocker::File: cause = QStringLiteral(u"文件是只读的"); break;
            case Blocker::Folder: cause = QStringLiteral(u"文件所在的文件夹不允许写入"); break;
            case Blocker::Disk: cause = QStringLiteral(u"文件所在的磁盘是只读的"); break;
            case Blocker::Unknown: break;
            }
            return fail({.kind = DataError::RecoveryBlocked, .detail = cause});
        }
        switch (blocker) {
        case Blocker::File: return fail({.kind = DataError::ReadOnly});
        case Blocker::Folder: return fail({.kind = DataError::ReadOnlyFolder});
        case Blocker::Disk: return fail({.kind = DataError::ReadOnlyDisk});
        case Blocker::Unknown: break;
        }
        // Refused, but the system does not say by what: a plain read-only
        // answer means the file could only be opened for reading.
        if ((rc & 0xff) == SQLITE_READONLY)
            return fail({.kind = DataError::ReadOnly});
        return fail({.kind = DataError::Io, .detail = systemErrorText(EACCES)});
    }

    // Runs a statement that yields at most one whole row; found says whether
    // it did, and then the row is read into into (nothing changes
    // otherwise). The statement is reset at once so that no read lock
    // outlives the call.
    bool fetchRow(sqlite3_stmt *stmt, Row *into, bool *found)
    {
        *found = false;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            *found = true;
            into->key = sqlite3_column_int64(stmt, 0);
            QVariantList &values = into->values;
            values.clear();
            values.reserve(columns.size());
            for (int i = 1; i <= columns.size(); ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                    values.append(QVariant());
                } else {
                    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                    values.append(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
                }
            }
        }
        sqlite3_reset(stmt);
        return rc == SQLITE_ROW || rc == SQLITE_DONE || fail(rc);
    }

    // Runs a write. With the connection in autocommit mode the statement is
    // its own transaction, committed (and, with full sync, on disk) when the
    // step returns.
    bool run(sqlite3_stmt *stmt)
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE || fail(rc);
    }

    // The statement cached under key, prepared from sql on first use.
    sqlite3_stmt *cached(
        std::map<QString, Statement> &cache, const QString &key, const std::function<QString()> &sql)
    {
        auto it = cache.find(key);
        if (it == cache.end()) {
            Statement stmt = prepare(sql());
            if (!stmt)
                return nullptr;
            it = cache.emplace(key, std::move(stmt)).first;
        }
        return it->second.get();
    }

    // A statement reading whole rows, with the given clauses, prepared on
    // its first use and kept; null (the reason recorded) when it cannot be
    // prepared.
    sqlite3_stmt *rowStatement(Statement &slot, const char *clauses)
    {
        if (!slot)
            slot = prepare(QStringLiteral("SELECT %1 FROM %2 %3")
                               .arg(selectList, quoted(table), QLatin1String(clauses)));
        return slot.get();
    }

    // Reads the row that stmt yields after binding key to its one parameter.
    bool fetchRow(sqlite3_stmt *stmt, qint64 key, Row *into, bool *found)
    {
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt, 1, key);
        return fetchRow(stmt, into, found);
    }

    // The look-up: the first row in rowid order whose column equals the
    // bound text, ignoring the case of the letters A to Z (as the original
    // engine's text comparison did, so "a100" finds the card "A100"); every
    // other character, Chinese included, must match exactly. The card
    // number's index has the same collation, and its entries are ordered by
    // value, then rowid: the first match is at hand at any table size.
    QString findSql(const QString &column) const
    {
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3 COLLATE NOCASE = ? ORDER BY rowid LIMIT 1")
            .arg(selectList, quoted(table), quoted(column));
    }

    // A file written by an earlier build indexes the card number with the
    // plain binary collation, which the look-up cannot use: it gets the
    // look-up's index in place of the old one, once, the first time it is
    // opened. When that cannot be done now (a read-only file or folder,
    // another program holding the file, a full disk) the file stays as it
    // is, nothing is reported, and the look-up still finds the right card,
    // by reading the table instead of the index; the next open tries again.
    void upgradeLookupIndex()
    {
        if (table != cardTable() || !columns.contains(cardNumberColumn()))
            return;
        // Not through prepare(): a failure here is no failure of the open.
        sqlite3_stmt *present = nullptr;
        const QByteArray sql
            = QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = '%1'")
                  .arg(lookupIndexName())
                  .toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &present, nullptr) != SQLITE_OK) {
            sqlite3_finalize(present);
            return;
        }
        const int rc = sqlite3_step(present);
        sqlite3_finalize(present);
        if (rc != SQLITE_DONE)
            return; // there already, or unreadable (which the first read reports)
        const QString upgrade = QStringLiteral("BEGIN IMMEDIATE; "
                                               "CREATE INDEX IF NOT EXISTS %1 ON %2 (%3 COLLATE NOCASE); "
                                               "DROP INDEX IF EXISTS %4; "
                                               "COMMIT;")
                                    .arg(quoted(lookupIndexName()), quoted(cardTable()),
                                        quoted(cardNumberColumn()), quoted(oldLookupIndexName()));
        if (sqlite3_exec(db, upgrade.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK
            && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
};

RecordSource::RecordSource()
    : d(std::make_unique<Private>(columns()))
{
}

RecordSource::~RecordSource() { close(); }

// Each write is one transaction in the rollback journal: the journal is
// written and synced, then the file, then the journal is deleted, which
// commits. FULL syncs the journal and the file but not the deletion: until
// the folder is synced, a power cut can bring the journal back, and the next
// open would undo a write that had been reported done. EXTRA syncs the
// folder after the deletion, so the write is on disk when its call returns.
// (WAL with FULL costs fewer syncs, but moves the latest writes into a
// second file beside the database until a checkpoint, needs a third one
// (-shm) that a read-only folder cannot hold, and makes a copy of the file
// alone an incomplete backup; see the benchmarks in bench/README.md.)
QByteArray RecordSource::durableWriteSettings() { return QByteArrayLiteral("PRAGMA synchronous = EXTRA"); }

void RecordSource::setWriteSettings(const QByteArray &pragmas) { d->writeSettings = pragmas; }

bool RecordSource::open(const QString &path, const QString &table, const QStringList &requiredColumns)
{
    close();
    d->error = DataError();
    if (path.isEmpty())
        return false;
    // Named from here on, so that every failure names the file and table.
    d->path = path;
    d->table = table;
    const QFileInfo info(path);
    if (!info.exists())
        return d->fail({.kind = DataError::MissingFile});
    if (!info.isFile())
        return d->fail({.kind = DataError::NotDatabase});
    QString reason;
    bool unreadable = false;
    if (!looksLikeSQLiteFile(path, &reason, &unreadable))
        return d->fail({.kind = unreadable ? DataError::Io : DataError::NotDatabase, .detail = reason});

    // Read and write, never create: should the file vanish between the
    // check above and this open, the open fails instead of making an empty
    // database.
    const int rc = sqlite3_open_v2(sqliteFileName(path).constData(), &d->db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        d->fail(rc);
        if (!QFileInfo::exists(path))
            d->fail({.kind = DataError::MissingFile});
        const DataError failure = d->error;
        close();
        d->error = failure;
        return false;
    }
    sqlite3_extended_result_codes(d->db, 1);
    sqlite3_busy_timeout(d->db, busyTimeoutMs);
    d->open = true;
    d->opening = true;

    // Durable writes (see durableWriteSettings), set before anything is read
    // or written. The journal mode stays the file's own (the default
    // rollback journal).
    const int pragma = sqlite3_exec(d->db, d->writeSettings.constData(), nullptr, nullptr, nullptr);
    bool ok = pragma == SQLITE_OK || d->fail(pragma);
    if (ok) {
        // The first row's statement is the schema check: preparing it is the
        // first read of the file (a damaged or foreign file shows here), it
        // fails for a missing table, and its columns are the table's, in
        // table order. The other statements are prepared on first use, so
        // that an open costs one statement.
        sqlite3_stmt *stmt = nullptr;
        const QString sql
            = QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid LIMIT 1").arg(quoted(table));
        const int rc = sqlite3_prepare_v3(
            d->db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        d->first.reset(stmt);
        if (rc != SQLITE_OK) {
            const bool noTable
                = rc == SQLITE_ERROR && QByteArray(sqlite3_errmsg(d->db)).startsWith("no such table");
            ok = noTable ? d->fail({.kind = DataError::MissingTable}) : d->fail(rc);
        } else {
            QStringList columns;
            for (int i = 1; i < sqlite3_column_count(stmt); ++i)
                columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
            setColumns(columns);
        }
    }
    if (ok && columns().isEmpty())
        ok = d->fail({.kind = DataError::MissingTable});
    ok = ok && requireColumns(requiredColumns);
    if (ok) {
        d->upgradeLookupIndex();
        QStringList select{QStringLiteral("rowid")};
        for (const QString &column : columns())
            select.append(quoted(column));
        d->selectList = select.join(QStringLiteral(", "));
        ok = moveFirst();
    }
    if (!ok) {
        const DataError failure = d->error;
        close();
        d->error = failure;
        return false;
    }
    d->opening = false;
    return true;
}

void RecordSource::close()
{
    d->first.reset();
    d->last.reset();
    d->next.reset();
    d->previous.reset();
    d->byId.reset();
    d->remove.reset();
    d->finds.clear();
    d->inserts.clear();
    d->updates.clear();
    sqlite3_close_v2(d->db);
    d->db = nullptr;
    d->open = false;
    d->opening = false;
    d->path.clear();
    d->table.clear();
    d->selectList.clear();
    resetCursor();
}

bool RecordSource::isOpen() const { return d->open; }
const DataError &RecordSource::error() const { return d->error; }

bool RecordSource::fetchFirst(Row *into, bool *found) { return d->fetchRow(d->first.get(), into, found); }

bool RecordSource::fetchLast(Row *into, bool *found)
{
    sqlite3_stmt *last = d->rowStatement(d->last, "ORDER BY rowid DESC LIMIT 1");
    return last && d->fetchRow(last, into, found);
}

bool RecordSource::fetchAfter(qint64 rowid, Row *into, bool *found)
{
    return d->fetchRow(
        d->rowStatement(d->next, "WHERE rowid > ? ORDER BY rowid LIMIT 1"), rowid, into, found);
}

bool RecordSource::fetchBefore(qint64 rowid, Row *into, bool *found)
{
    return d->fetchRow(
        d->rowStatement(d->previous, "WHERE rowid < ? ORDER BY rowid DESC LIMIT 1"), rowid, into, found);
}

bool RecordSource::fetchKey(qint64 rowid, Row *into, bool *found)
{
    return d->fetchRow(d->rowStatement(d->byId, "WHERE rowid = ?"), rowid, into, found);
}

bool RecordSource::fetchMatch(const QString &column, const QString &value, Row *into, bool *found)
{
    sqlite3_stmt *find = d->cached(d->finds, column, [&] { return d->findSql(column); });
    if (!find)
        return false;
    // A bound value: a quote or any other character is just text.
    bind(find, 1, value);
    return d->fetchRow(find, into, found);
}

// The engine's length and emptiness rules stop counting at a NUL character,
// so text holding one is refused before it gets there.
bool RecordSource::storable(const QVariant &value) const
{
    return value.metaType().id() != QMetaType::QString || !value.toString().contains(QChar(0));
}

void RecordSource::clearError() { d->error.kind = DataError::None; }
bool RecordSource::fail(DataError failure) { return d->fail(std::move(failure)); }

QStringList RecordSource::findPlan(const QString &column)
{
    QStringList plan;
    if (!d->open || !columns().contains(column))
        return plan;
    sqlite3_stmt *explain = nullptr;
    const QByteArray sql = (QStringLiteral("EXPLAIN QUERY PLAN ") + d->findSql(column)).toUtf8();
    if (sqlite3_prepare_v2(d->db, sql.constData(), -1, &explain, nullptr) == SQLITE_OK) {
        // Each step of the plan: id, parent, unused, detail.
        while (sqlite3_step(explain) == SQLITE_ROW)
            plan.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(explain, 3))));
    }
    sqlite3_finalize(explain);
    return plan;
}

bool RecordSource::insertRow(const QStringList &keys, const QVariantHash &given)
{
    sqlite3_stmt *insert = d->cached(d->inserts, keys.join(QChar(0x1f)), [&] {
        QStringList names, marks;
        for (const QString &column : keys) {
            names.append(quoted(column));
            marks.append(QStringLiteral("?"));
        }
        return keys.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(d->table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(d->table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    });
    if (!insert)
        return false;
    for (int i = 0; i < keys.size(); ++i)
        bind(insert, i + 1, given.value(keys.at(i)));
    if (!d->run(insert))
        return false;
    // The row is in the file now and becomes current. Reading it back gives
    // the stored values; should that read fail, the values just written
    // stand in for them: the insert itself succeeded and must not be
    // reported as failed (the caller would store the row a second time).
    Row &row = makeCurrent();
    row.key = sqlite3_last_insert_rowid(d->db);
    bool found = false;
    if (!fetchKey(row.key, &row, &found) || !found) {
        d->error.kind = DataError::None;
        row.values.clear();
        for (const QString &column : columns())
            row.values.append(given.value(column));
    }
    return true;
}

bool RecordSource::updateRow(qint64 rowid, const QStringList &keys, const QVariantHash &given, bool *gone)
{
    sqlite3_stmt *update = d->cached(d->updates, keys.join(QChar(0x1f)), [&] {
        QStringList sets;
        for (const QString &column : keys)
            sets.append(quoted(column) + QStringLiteral(" = ?"));
        return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
            .arg(quoted(d->table), sets.join(QStringLiteral(", ")));
    });
    if (!update)
        return false;
    for (int i = 0; i < keys.size(); ++i)
        bind(update, i + 1, given.value(keys.at(i)));
    sqlite3_bind_int64(update, int(keys.size()) + 1, rowid);
    if (!d->run(update))
        return false;
    *gone = sqlite3_changes(d->db) == 0;
    if (*gone)
        return true;
    // Written; a failure to read the row back changes nothing stored.
    reload();
    d->error.kind = DataError::None;
    return true;
}

bool RecordSource::deleteRow(qint64 rowid, bool *removed)
{
    if (!d->remove)
        d->remove = d->prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(d->table)));
    if (!d->remove)
        return false;
    sqlite3_bind_int64(d->remove.get(), 1, rowid);
    if (!d->run(d->remove.get()))
        return false;
    *removed = sqlite3_changes(d->db) > 0;
    return true;
}

QByteArray sqliteFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // the engine takes UTF-8 file names there
#else
    return QFile::encodeName(path);
#endif
}
