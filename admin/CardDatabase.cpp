/*
 * Opens a card database only after its header and schema show it belongs to the program, and
 * checks everything the program relies on in it. Every query goes through rows(), which prepares
 * the SQL, binds integer parameters and collects each row as texts, with SQLite's NULL as a null
 * QString; columnsOf and positionsOf build on it. open must succeed before cardCount,
 * integrityProblems or checkCardDatabase use the handle. Opening failures land in m_problem, later
 * engine failures come from engineProblem, and findings are listed up to shownAtMost and counted
 * beyond that.
 */
#include "admin/CardDatabase.h"

#include "data/RecordSource.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// Also passed to integrity_check as the most errors it reports.
constexpr int shownAtMost = 5; // findings listed one by one; the rest are counted

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// Quotes an SQL identifier by doubling any double quote inside and wrapping it, so a"b becomes
// "a""b"; the same text is searched for in the schema to find rule names.
QString quoted(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Reads the column's bytes with their explicit length rather than up to a terminating zero; the
// text is fetched before the byte count, as SQLite requires.
QString text(sqlite3_stmt *stmt, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
        sqlite3_column_bytes(stmt, column));
}

// Runs a query and returns its rows, each a list of texts (Null as a null
// QString); ok is false when it fails.
QList<QStringList> rows(sqlite3 *db, const QString &sql, bool *ok, const QList<qint64> &binds = {})
{
    QList<QStringList> result;
    sqlite3_stmt *stmt = nullptr;
    *ok = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK;
    if (!*ok)
        return result;
    // Binds are positional from 1, in list order.
    for (int i = 0; i < binds.size(); ++i)
        sqlite3_bind_int64(stmt, i + 1, binds.at(i));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row.append(sqlite3_column_type(stmt, c) == SQLITE_NULL ? QString() : text(stmt, c));
        result.append(row);
    }
    *ok = rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return result;
}

// The table name is pasted into the SQL unquoted, so only fixed names are passed. A missing table
// gives an empty list with ok still true, which open relies on to tell a missing table from a
// failed query.
QStringList columnsOf(sqlite3 *db, const QString &table, bool *ok)
{
    QStringList names;
    for (const QStringList &row :
        rows(db, QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table), ok))
        names.append(row.first());
    return names;
}

// The positions (from 1, in record order) of rows of hm, as the card
// window counts them.
QString positionsOf(sqlite3 *db, const QList<qint64> &rowids)
{
    // A row's position is the number of rows with a rowid up to its own. For example, with rowids
    // 3, 7 and 10, rowid 7 is 第 2 张. Each rowid costs one query, and a failed one shows as "?".
    QStringList positions;
    for (const qint64 rowid : rowids) {
        bool ok = false;
        const QList<QStringList> r
            = rows(db, QStringLiteral("SELECT count(*) FROM hm WHERE rowid <= ?"), &ok, {rowid});
        positions.append(
            ok && !r.isEmpty() ? QStringLiteral(u"第 %1 张").arg(r.first().first()) : QStringLiteral("?"));
    }
    return positions.join(QStringLiteral(u"、"));
}

} // namespace

// The order matters: check compares the table's columns to this list exactly.
QStringList cardColumns()
{
    return {QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"), QStringLiteral(u"开卡日期"),
        QStringLiteral(u"备注"), QStringLiteral(u"当前积分")};
}

// sqlite3_close_v2 accepts a null handle, so this is harmless after a failed or absent open.
CardDatabase::~CardDatabase() { sqlite3_close_v2(m_db); }

QString CardDatabase::engineProblem() const
{
    // Masking with 0xff reduces an extended code to its primary one, so SQLITE_IOERR_WRITE is
    // treated as SQLITE_IOERR. Without a handle the code is SQLITE_ERROR, which falls to the
    // default text showing code 1.
    const int rc = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_ERROR;
    switch (rc & 0xff) {
    case SQLITE_FULL: return QStringLiteral(u"磁盘空间不足");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral(u"数据库文件正被其他程序长时间占用，请稍后再试");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return QStringLiteral(u"数据库文件已经损坏");
    case SQLITE_READONLY: return QStringLiteral(u"数据库文件或它所在的文件夹是只读的");
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
        const int errnum = m_db ? sqlite3_system_errno(m_db) : 0;
        // The operating system's own error text is preferred when the engine recorded an errno.
        return errnum ? systemErrorText(errnum) : QStringLiteral(u"磁盘读写错误");
    }
    default: return QStringLiteral(u"数据库引擎错误（代码 %1）").arg(rc);
    }
}

bool CardDatabase::open(const QString &path, bool forWriting)
{
    const QFileInfo info(path);
    const QString name = shown(path);
    if (!info.exists()) {
        m_problem = QStringLiteral(u"找不到数据库文件 %1").arg(name);
        return false;
    }
    if (info.isDir()) {
        m_problem = QStringLiteral(u"%1 是一个文件夹，不是数据库文件").arg(name);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral(u"无法读取数据库文件 %1：没有读取的权限").arg(name);
        return false;
    }
    // The header first: the engine would take an empty file for a new
    // database.
    if (file.read(16) != QByteArray("SQLite format 3\0", 16)) {
        m_problem
            = QStringLiteral(u"文件 %1 不是本程序的数据库（不是 SQLite 数据库文件），或者已经损坏").arg(name);
        return false;
    }
    // The file is closed before the engine opens it.
    file.close();
    const int flags = forWriting ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(sqliteFileName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        m_problem = QStringLiteral(u"无法打开数据库文件 %1：%2").arg(name, engineProblem());
        return false;
    }
    // Extended codes let engineProblem report the system errno and its finer cases.
    sqlite3_extended_result_codes(m_db, 1);
    // Waits up to the shared busy timeout for a lock instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, RecordSource::busyTimeoutMs);
    if (forWriting)
        sqlite3_exec(m_db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
    const struct {
        QString table;
        QStringList columns;
    } tables[] = {{QStringLiteral("dl"), {QStringLiteral("ma")}}, {QStringLiteral("hm"), cardColumns()}};
    // Only the presence of the needed columns is checked here: extra columns and a different order
    // still pass, unlike in checkCardDatabase.
    for (const auto &t : tables) {
        bool ok = false;
        const QStringList columns = columnsOf(m_db, t.table, &ok);
        if (!ok) {
            m_problem = QStringLiteral(u"文件 %1 不是本程序的数据库，或者已经损坏（%2）")
                            .arg(name, engineProblem());
            return false;
        }
        if (columns.isEmpty()) {
            m_problem = QStringLiteral(u"文件 %1 不是本程序的数据库：缺少表 %2").arg(name, t.table);
            return false;
        }
        for (const QString &column : t.columns) {
            if (!columns.contains(column)) {
                m_problem = QStringLiteral(u"文件 %1 不是本程序的数据库：表 %2 中缺少字段 %3")
                                .arg(name, t.table, column);
                return false;
            }
        }
    }
    return true;
}

qint64 CardDatabase::cardCount()
{
    bool ok = false;
    const QList<QStringList> r = rows(m_db, QStringLiteral("SELECT count(*) FROM hm"), &ok);
    return ok && !r.isEmpty() ? r.first().first().toLongLong() : -1;
}

// integrity_check(N) returns at most N rows, and a single row "ok" means it passed. If the query
// itself fails, the engine's message is returned as the one finding, so the caller still sees a
// failure.
QStringList integrityProblems(CardDatabase &db)
{
    bool ok = false;
    QStringList found;
    for (const QStringList &row :
        rows(db.handle(), QStringLiteral("PRAGMA integrity_check(%1)").arg(shownAtMost), &ok))
        found.append(row.first());
    if (!ok)
        return {db.engineProblem()};
    if (found == QStringList{QStringLiteral("ok")})
        return {};
    return found;
}

// Every section runs even after an earlier one fails, so a single report lists all findings.
CheckReport checkCardDatabase(CardDatabase &db)
{
    CheckReport report;
    sqlite3 *h = db.handle();
    const QStringList integrity = integrityProblems(db);
    if (!integrity.isEmpty()) {
        report.integrityOk = false;
        report.problems.append(QStringLiteral(u"完整性检查（integrity_check）没有通过，文件已经损坏：")
            + integrity.join(QStringLiteral(u"；")));
    }
    bool ok = false;

    // The tables' columns, exactly and in order.
    const QStringList wanted[] = {{QStringLiteral("ma")}, cardColumns()};
    const QString tables[] = {QStringLiteral("dl"), QStringLiteral("hm")};
    for (int t = 0; t < 2; ++t) {
        const QStringList columns = columnsOf(h, tables[t], &ok);
        if (columns != wanted[t])
            report.problems.append(QStringLiteral(u"表 %1 的字段与本程序的不同：应当是 %2，实际是 %3")
                                       .arg(tables[t], wanted[t].join(QStringLiteral(u"、")),
                                           columns.join(QStringLiteral(u"、"))));
    }

    // The column rules, named as the program's schema names them.
    QString schema;
    for (const QStringList &row :
        rows(h, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN ('dl', 'hm')"),
            &ok))
        schema += row.first();
    QStringList rules;
    for (const QString &column : QStringList{QStringLiteral("ma")} + cardColumns())
        rules << column + QStringLiteral(".type") << column + QStringLiteral(".length");
    rules << QStringLiteral("ma.empty") << QStringLiteral(u"当前积分.empty");
    QStringList missingRules;
    for (const QString &rule : rules)
        if (!schema.contains(QStringLiteral("CONSTRAINT ") + quoted(rule)))
            missingRules.append(rule);
    if (!missingRules.isEmpty())
        report.problems.append(QStringLiteral(u"缺少字段的规则（文件可能是其他程序建立的）：%1")
                                   .arg(missingRules.join(QStringLiteral(u"、"))));

    // The look-up's index.
    const QList<QStringList> indexes = rows(
        h, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'hm'"), &ok);
    QStringList indexNames;
    for (const QStringList &row : indexes)
        indexNames.append(row.first());
    // The older index name is only a note, because the text says the program replaces it; having
    // neither index is a problem.
    if (!indexNames.contains(QStringLiteral("hm_card_number_nocase"))) {
        if (indexNames.contains(QStringLiteral("hm_card_number")))
            report.notes.append(QStringLiteral(
                u"积分卡号的索引是旧版本的（hm_card_number），程序下次打开这个文件时会换成新的索引"));
        else
            report.problems.append(
                QStringLiteral(u"缺少积分卡号的索引 hm_card_number_nocase：积分卡很多时，按卡号查询会很慢"));
    }

    // Rows that break a rule (files written by other tools).
    QStringList breaks;
    // A card row breaks the rules when any of its five columns is neither text nor NULL or is
    // longer than 50 characters, or when its 当前积分 is empty text. All conditions are ORed into a
    // single WHERE clause.
    for (const QString &column : cardColumns())
        breaks << QStringLiteral("typeof(%1) NOT IN ('text', 'null') OR length(%1) > 50").arg(quoted(column));
    breaks << QStringLiteral(u"\"当前积分\" = ''");
    const QList<QStringList> broken = rows(h,
        QStringLiteral("SELECT rowid FROM hm WHERE %1 ORDER BY rowid")
            .arg(breaks.join(QStringLiteral(" OR "))),
        &ok);
    // At most shownAtMost offending rows are turned into positions. For example, 8 broken rows
    // report the count 8, five positions and then ……
    if (!broken.isEmpty()) {
        QList<qint64> first;
        for (int i = 0; i < broken.size() && i < shownAtMost; ++i)
            first.append(broken.at(i).first().toLongLong());
        report.problems.append(
            QStringLiteral(
                u"%1 张积分卡不符合字段的规则（不是文字、超过 50 个字符，或者当前积分是空文字）：%2%3")
                .arg(broken.size())
                .arg(positionsOf(h, first), broken.size() > shownAtMost ? QStringLiteral(u"……") : QString()));
    }

    // The login row.
    const QList<QStringList> logins = rows(h,
        QStringLiteral("SELECT ma, typeof(ma) NOT IN ('text', 'null') OR length(ma) > 50 OR ma = '' FROM dl "
                       "ORDER BY rowid"),
        &ok);
    if (logins.size() != 1)
        report.problems.append(
            QStringLiteral(u"表 dl 应当正好有 1 行（登录口令），实际有 %1 行").arg(logins.size()));
    if (!logins.isEmpty() && (logins.first().at(0).isNull() || logins.first().at(1) == QLatin1String("1")))
        report.problems.append(
            QStringLiteral(u"表 dl 中的登录口令不可用，无法登录；可以用 reset-password 重设口令"));

    // Duplicate card numbers: allowed, but a look-up finds only the first.
    const QList<QStringList> duplicates = rows(h,
        QStringLiteral(u"SELECT 积分卡号 COLLATE NOCASE AS k, count(*) FROM hm WHERE 积分卡号 IS NOT NULL "
                       u"GROUP BY k HAVING count(*) > 1 ORDER BY min(rowid)"),
        &ok);
    if (!duplicates.isEmpty()) {
        QStringList listed;
        for (int i = 0; i < duplicates.size() && i < shownAtMost; ++i) {
            sqlite3_stmt *stmt = nullptr;
            QList<qint64> rowids;
            // Each of the first groups is queried again with its key to collect at most
            // shownAtMost rowids. Finalizing is harmless even when prepare failed and stmt is
            // null.
            if (sqlite3_prepare_v2(h, "SELECT rowid FROM hm WHERE 积分卡号 COLLATE NOCASE = ? ORDER BY rowid",
                    -1, &stmt, nullptr)
                == SQLITE_OK) {
                const QByteArray key = duplicates.at(i).first().toUtf8();
                sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
                while (sqlite3_step(stmt) == SQLITE_ROW && rowids.size() < shownAtMost)
                    rowids.append(sqlite3_column_int64(stmt, 0));
            }
            sqlite3_finalize(stmt);
            listed.append(
                QStringLiteral(u"“%1”（%2）").arg(duplicates.at(i).first(), positionsOf(h, rowids)));
        }
        report.notes.append(QStringLiteral(u"%1 个积分卡号重复出现（允许，但按卡号查询只能找到第一张）：%2%3")
                                .arg(duplicates.size())
                                .arg(listed.join(QStringLiteral(u"；")),
                                    duplicates.size() > shownAtMost ? QStringLiteral(u"……") : QString()));
    }
    // The count is -1 when counting fails.
    report.cards = db.cardCount();
    return report;
}
