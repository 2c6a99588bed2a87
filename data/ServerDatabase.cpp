/*
 * Checks whether a PostgreSQL server holds the card tables, makes them, and fills them from an
 * SQLite database: the built-in template or a shop's file. readTables lists the server's columns
 * of dl and hm, and judge compares them with the layout serverSchema makes. copyDatabase runs
 * everything in one transaction under an advisory lock. It makes the tables when neither exists,
 * streams each SQLite table with COPY, counts the server's rows back and commits. provisionServer
 * and copyFileToServer only open the SQLite side and hand it to copyDatabase; any failure ends in
 * a rollback and either a DataError or a Chinese problem text.
 */
#include "data/ServerDatabase.h"

#include "data/RecordSource.h"
#include "data/ServerConnection.h"
#include "data/TemplateDatabase.h"

#include <QFileInfo>

#include "data/LibPq.h"
#include <sqlite3.h>

#include <memory>

namespace {

// The card table's columns in the order that the schema, the copy and judge all use. The first is
// the card number that the look-up index folds; the last is the only one whose empty text the
// schema refuses.
const QStringList &cardColumns()
{
    static const QStringList columns{QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"),
        QStringLiteral(u"开卡日期"), QStringLiteral(u"备注"), QStringLiteral(u"当前积分")};
    return columns;
}

// Every statement takes the same lock while it looks at or changes the
// tables, so two tills starting on an empty server set it up once.
const char *setupLock() { return "SELECT pg_advisory_xact_lock(7405613)"; }

// The tables' columns as the server has them, "table: col type, ...", and
// which of the two tables exist.
struct Found {
    // Each list is in attribute order, because the query orders by attnum, and judge compares
    // whole lists, so a reordered column also counts as a difference.
    QStringList dl, hm; // "name type" per column, "id" marked " identity"
};

// to_regclass gives Null for a missing table, so a missing table adds no rows, and on an empty
// server both lists stay empty. Only rows of the two tables come back, so any name other than dl
// goes to hm. A non-empty attidentity marks an identity column. Returns false when the statement
// failed, with the connection's error set.
bool readTables(ServerConnection &conn, Found *found)
{
    const ServerResult result = conn.exec(
        QStringLiteral("SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity "
                       "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
                       "WHERE c.oid IN (to_regclass('\"dl\"'), to_regclass('\"hm\"')) "
                       "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, a.attnum"));
    if (!result)
        return false;
    for (int i = 0; i < ServerConnection::rowCount(result.get()); ++i) {
        QString column = ServerConnection::cell(result.get(), i, 1).toString() + QLatin1Char(' ')
            + ServerConnection::cell(result.get(), i, 2).toString();
        if (!ServerConnection::cell(result.get(), i, 3).toString().isEmpty())
            column += QStringLiteral(" identity");
        (ServerConnection::cell(result.get(), i, 0).toString() == QLatin1String("dl") ? found->dl : found->hm)
            .append(column);
    }
    return true;
}

// Compares the found columns with the exact lists the schema makes. For example, dl with "id
// bigint identity" and "ma text" is accepted, but a dl whose id is a plain bigint, or that has an
// extra column, is Differs. The detail lists both column sets.
ServerState judge(ServerConnection &conn, const Found &found)
{
    ServerState state;
    // Neither table: Empty with no error, so the caller may make them.
    if (found.dl.isEmpty() && found.hm.isEmpty()) {
        state.kind = ServerState::Empty;
        return state;
    }
    const QStringList dl{QStringLiteral("id bigint identity"), QStringLiteral("ma text")};
    QStringList hm{QStringLiteral("id bigint identity")};
    for (const QString &column : cardColumns())
        hm.append(column + QStringLiteral(" text"));
    // The failure is recorded on conn first, so state.error carries the connection's wording,
    // which names the server.
    const auto differs = [&](const QString &table, const QString &detail) {
        conn.fail({.kind = DataError::TableDiffers, .table = table, .detail = detail});
        state.kind = ServerState::Differs;
        state.error = conn.error();
        return state;
    };
    const auto columnsText = [](const QStringList &columns) { return columns.join(QStringLiteral("、")); };
    // One table without the other is never completed; it counts as not ours.
    if (found.dl.isEmpty())
        return differs(QStringLiteral("dl"), QStringLiteral(u"服务器上有表 hm，却没有表 dl"));
    if (found.hm.isEmpty())
        return differs(QStringLiteral("hm"), QStringLiteral(u"服务器上有表 dl，却没有表 hm"));
    if (found.dl != dl)
        return differs(QStringLiteral("dl"),
            QStringLiteral(u"它的字段是 %1，应为 %2").arg(columnsText(found.dl), columnsText(dl)));
    if (found.hm != hm)
        return differs(QStringLiteral("hm"),
            QStringLiteral(u"它的字段是 %1，应为 %2").arg(columnsText(found.hm), columnsText(hm)));
    state.kind = ServerState::Ready;
    return state;
}

// One of the file's tables in record order, as COPY's text format: columns
// separated by tabs, Null as \N, the characters that format gives a meaning
// escaped.
QByteArray copyText(const unsigned char *text, int size)
{
    // Only the backslash and the three control characters that COPY's text format reads as
    // separators or escapes are changed; every other byte, UTF-8 sequences included, passes
    // through. For example, a value a<tab>b is sent as a\tb, so its tab is not taken for a column
    // break. A stored backslash followed by N arrives as \\N and stays text, unlike the caller's
    // \N for Null.
    QByteArray out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        const char c = char(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// sqlite3_close_v2 accepts a null handle, so a failed open is closed without a check.
struct CloseSqlite {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseSqlite>;

// Copies table's columns from the file into the server, in rowid order;
// count receives the rows copied. False with a Chinese problem, or the
// connection's error.
bool copyTable(sqlite3 *file, ServerConnection &conn, const QString &table, const QStringList &columns,
    qint64 *count, const std::function<void(qint64, qint64)> &progress, QString *problem)
{
    // The same quoted list names the columns in both the SQLite SELECT and the COPY, so the values
    // line up column for column.
    QStringList quoted;
    for (const QString &column : columns)
        quoted.append(quotedIdentifier(column));
    const QString list = quoted.join(QStringLiteral(", "));
    sqlite3_stmt *raw = nullptr;
    qint64 total = 0;
    {
        // The total only feeds the progress report; if counting fails it stays 0 and the copy goes
        // on.
        const QByteArray sql
            = QStringLiteral("SELECT count(*) FROM %1").arg(quotedIdentifier(table)).toUtf8();
        if (sqlite3_prepare_v2(file, sql.constData(), -1, &raw, nullptr) == SQLITE_OK
            && sqlite3_step(raw) == SQLITE_ROW)
            total = sqlite3_column_int64(raw, 0);
        sqlite3_finalize(raw);
    }
    const QByteArray select
        = QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(list, quotedIdentifier(table)).toUtf8();
    // A failed prepare here means the file lacks the table or one of its columns.
    if (sqlite3_prepare_v2(file, select.constData(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        *problem = QStringLiteral(u"文件中缺少表 %1 或它的字段，它不是本程序的数据库。").arg(table);
        return false;
    }
    // From here on the statement is finalized on every return.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    // The copy data is sent with libpq's own calls on the raw connection, inside the transaction
    // that conn began.
    PGconn *pg = conn.handle();
    const QByteArray copy
        = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(quotedIdentifier(table), list).toUtf8();
    {
        // Any status but PGRES_COPY_IN means the server refused to start the copy; failFromResult
        // records why.
        const ServerResult started(pq().PQexec(pg, copy.constData()));
        if (pq().PQresultStatus(started.get()) != PGRES_COPY_IN)
            return conn.failFromResult(started.get());
    }
    // Rows are gathered and sent in pieces of a little over 256 KiB, so a large file is neither
    // sent row by row nor held whole in memory.
    QByteArray buffer;
    int step;
    *count = 0;
    bool sent = true;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                buffer += '\t';
            const int type = sqlite3_column_type(stmt.get(), i);
            if (type == SQLITE_NULL)
                buffer += "\\N";
            else
                buffer += copyText(sqlite3_column_text(stmt.get(), i), sqlite3_column_bytes(stmt.get(), i));
        }
        buffer += '\n';
        ++*count;
        if (buffer.size() > 256 * 1024) {
            // PQputCopyData returns 1 when the data was queued; anything else stops reading the
            // file.
            sent = pq().PQputCopyData(pg, buffer.constData(), int(buffer.size())) == 1;
            buffer.clear();
            if (!sent)
                break;
        }
        // Progress is reported at 10000, 20000 and so on, then once more at the end with the final
        // count.
        if (progress && *count % 10000 == 0)
            progress(*count, total);
    }
    if (sent && !buffer.isEmpty())
        sent = pq().PQputCopyData(pg, buffer.constData(), int(buffer.size())) == 1;
    // readAll is false when sqlite3_step stopped with an error, and also after a failed send,
    // since step then still holds SQLITE_ROW. Ending the copy with an error message makes the
    // server abort it, so no row of a partly read table stays.
    const bool readAll = step == SQLITE_DONE;
    pq().PQputCopyEnd(pg, readAll && sent ? nullptr : "the file could not be read");
    // Takes the copy's own result, then drains any further results so the connection can take the
    // next statement.
    const ServerResult done(pq().PQgetResult(pg));
    while (PGresult *more = pq().PQgetResult(pg))
        pq().PQclear(more);
    // A read error in the file is reported ahead of the server's result, which then only says that
    // the copy was aborted.
    if (!readAll) {
        *problem = QStringLiteral(u"读取文件时出错（%1），文件可能已经损坏。")
                       .arg(QString::fromUtf8(sqlite3_errstr(step)));
        return false;
    }
    // A value the server's rules refuse is named with its field and rule.
    if (pq().PQresultStatus(done.get()) != PGRES_COMMAND_OK)
        return conn.failFromResult(done.get());
    if (progress)
        progress(*count, total);
    return true;
}

// -1 when the count could not be read, which the callers treat as a failure; the reason stays on
// conn.
qint64 serverCount(ServerConnection &conn, const QString &table)
{
    const ServerResult result
        = conn.exec(QStringLiteral("SELECT count(*) FROM %1").arg(quotedIdentifier(table)));
    return result ? ServerConnection::cell(result.get(), 0, 0).toLongLong() : -1;
}

// Copies the database that file holds into the server in one transaction.
// forSetUp: a server already set up (by another till) counts as done.
ServerCopyResult copyDatabase(sqlite3 *file, const QString &conninfo, bool forSetUp,
    const std::function<void(qint64, qint64)> &progress)
{
    // The order matters. BEGIN, then the advisory lock, then no statement time limit for this
    // transaction only (SET LOCAL ends with it), so a large file's COPY is not cut off. Only then
    // are the tables read.
    ServerCopyResult out;
    ServerConnection conn;
    if (!conn.connect(conninfo)) {
        out.error = conn.error();
        return out;
    }
    // The first reason wins: a problem text or an error already set is kept over the connection's
    // error, which the ROLLBACK may change. The counts are reset, so a failed copy reports nothing
    // copied.
    const auto failed = [&]() {
        // The reason first: the rollback is a statement of its own.
        if (out.problem.isEmpty() && !out.error.isError())
            out.error = conn.error();
        if (conn.isConnected())
            conn.exec(QStringLiteral("ROLLBACK"));
        out.ok = false;
        out.cards = out.logins = 0;
        return out;
    };
    if (!conn.exec(QStringLiteral("BEGIN")) || !conn.exec(QString::fromLatin1(setupLock()))
        || !conn.exec(QStringLiteral("SET LOCAL statement_timeout = 0")))
        return failed();
    Found found;
    if (!readTables(conn, &found))
        return failed();
    const ServerState state = judge(conn, found);
    if (state.kind == ServerState::Differs) {
        out.error = state.error;
        return failed();
    }
    // The lock is taken before the tables are read, so a till that made them has already
    // committed; setting up just rolls back and counts as done.
    if (state.kind == ServerState::Ready) {
        if (forSetUp) {
            conn.exec(QStringLiteral("ROLLBACK"));
            out.ok = true;
            return out;
        }
        // Copying a file needs empty tables. For example, 0 cards and 1 login is refused, because
        // the copied rows would follow rows already there.
        const qint64 cards = serverCount(conn, QStringLiteral("hm"));
        const qint64 logins = serverCount(conn, QStringLiteral("dl"));
        if (cards < 0 || logins < 0)
            return failed();
        if (cards > 0 || logins > 0) {
            out.problem
                = QStringLiteral(u"服务器上已经有 %1 张卡片和 %2 个登录口令，只能复制到空的数据库中。")
                      .arg(cards)
                      .arg(logins);
            return failed();
        }
    } else {
        // Neither table exists, so serverSchema is split at semicolons and run statement by
        // statement; no statement in it holds a semicolon of its own.
        for (const QString &statement : serverSchema().split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty() && !conn.exec(statement))
                return failed();
    }
    // The logins are copied first, without progress, then the cards with progress; each copy's row
    // count goes into out.
    if (!copyTable(file, conn, QStringLiteral("dl"), {QStringLiteral("ma")}, &out.logins, {}, &out.problem)
        || !copyTable(file, conn, QStringLiteral("hm"), cardColumns(), &out.cards, progress, &out.problem))
        return failed();
    // The counts on the server, read back inside the transaction.
    if (serverCount(conn, QStringLiteral("hm")) != out.cards
        || serverCount(conn, QStringLiteral("dl")) != out.logins) {
        out.problem = QStringLiteral(u"服务器上的记录数与文件中的不一致，没有复制任何内容。");
        return failed();
    }
    // Only COMMIT makes the tables and rows visible to other tills; until then any failure leaves
    // the server as it was.
    if (!conn.exec(QStringLiteral("COMMIT")))
        return failed();
    out.ok = true;
    return out;
}

} // namespace

// Only the last card column gets the not-empty rule as well as the length rule. Each constraint is
// named after its column plus .length or .empty, for example ma.length, so the server's refusal
// names both the field and the rule.
QString serverSchema()
{
    // The same rules as the file's schema, as the server states them: at
    // most 50 characters (char_length counts characters, as the file's
    // length() does), the empty text refused in ma and 当前积分; Null
    // accepted everywhere. The identity column keeps record order.
    QString hm = QStringLiteral("CREATE TABLE hm (\n    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    for (const QString &column : cardColumns()) {
        const QString name = quotedIdentifier(column);
        hm += QStringLiteral(",\n    %1 text CONSTRAINT %2 CHECK (char_length(%1) <= 50)")
                  .arg(name, quotedIdentifier(column + QStringLiteral(".length")));
        if (column == cardColumns().last())
            hm += QStringLiteral(" CONSTRAINT %1 CHECK (%2 <> '')")
                      .arg(quotedIdentifier(column + QStringLiteral(".empty")), name);
    }
    hm += QStringLiteral("\n);\n");
    return QStringLiteral("CREATE TABLE dl (\n"
                          "    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n"
                          "    ma text CONSTRAINT \"ma.length\" CHECK (char_length(ma) <= 50)"
                          " CONSTRAINT \"ma.empty\" CHECK (ma <> '')\n"
                          ");\n")
        + hm
        // Look-ups fold only A to Z (the C collation's lower()), then take
        // the first in record order: the index serves both.
        + QStringLiteral("CREATE INDEX hm_card_number_nocase ON hm (lower(%1 COLLATE \"C\"), id);\n")
              .arg(quotedIdentifier(cardColumns().first()));
}

// Connects, reads and judges outside any transaction; a failure before judging leaves the kind at
// Failed, with the connection's error.
ServerState inspectServer(const QString &conninfo)
{
    ServerState state;
    ServerConnection conn;
    Found found;
    if (!conn.connect(conninfo) || !readTables(conn, &found)) {
        state.error = conn.error();
        return state;
    }
    return judge(conn, found);
}

// SQLite reads the template's bytes in place, without a copy, so bytes must outlive db. It does,
// because db is declared later and destroyed first.
DataError provisionServer(const QString &conninfo)
{
    const QByteArray bytes = templateDatabase();
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDb db(raw);
    // The template, read where it lies in memory, never written.
    if (!db || bytes.isEmpty()
        || sqlite3_deserialize(db.get(), "main",
               reinterpret_cast<unsigned char *>(const_cast<char *>(bytes.constData())), bytes.size(),
               bytes.size(), SQLITE_DESERIALIZE_READONLY)
            != SQLITE_OK)
        return DataError{.kind = DataError::ServerError, .detail = QStringLiteral(u"程序中缺少数据库模板。")};
    // forSetUp is true, so a server that another till set up meanwhile counts as success.
    const ServerCopyResult result = copyDatabase(db.get(), conninfo, true, {});
    if (result.ok)
        return {};
    // A problem text, such as a server that is not empty or counts that differ, becomes a
    // ServerError that names the server.
    if (result.error.isError())
        return result.error;
    return DataError{
        .kind = DataError::ServerError, .file = serverDisplayName(conninfo), .detail = result.problem};
}

// Two checks come before any copying. The path must be a regular file, and counting sqlite_master
// must succeed, which it does not for a file that is not an SQLite database. The file is opened
// read-only.
ServerCopyResult copyFileToServer(
    const QString &file, const QString &conninfo, const std::function<void(qint64, qint64)> &progress)
{
    ServerCopyResult out;
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo(file).isFile()) {
        out.error = DataError{.kind = DataError::MissingFile, .file = name};
        return out;
    }
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(sqliteFileName(file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteDb db(raw);
    sqlite3_stmt *check = nullptr;
    if (rc != SQLITE_OK
        || sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &check, nullptr)
            != SQLITE_OK
        || sqlite3_step(check) != SQLITE_ROW) {
        sqlite3_finalize(check);
        out.error = DataError{.kind = DataError::NotDatabase, .file = name};
        return out;
    }
    sqlite3_finalize(check);
    return copyDatabase(db.get(), conninfo, false, progress);
}

QString ServerCopyResult::message() const
{
    if (ok)
        return QStringLiteral(u"已复制 %1 张卡片和 %2 个登录口令到数据库服务器。").arg(cards).arg(logins);
    if (error.isError())
        return QStringLiteral(u"没有复制：") + error.message();
    return QStringLiteral(u"没有复制：") + problem;
}
