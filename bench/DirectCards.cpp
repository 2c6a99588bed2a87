#include "DirectCards.h"

#include "BenchFiles.h"

#include "data/RecordSource.h"

#include <QFile>

namespace {
// The rowid comes first, then the five columns in a fixed order, because fetch() reads columns 1
// to 5 by position.
const char *const selectRow
    = "SELECT rowid, \"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", \"当前积分\" FROM \"hm\" ";
}

DirectCards::~DirectCards() { close(); }

sqlite3_stmt *DirectCards::prepare(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    // On failure stmt stays null, and every caller checks for that before stepping.
    sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return stmt;
}

sqlite3_stmt *DirectCards::kept(sqlite3_stmt *&slot, const char *sql, const char *clauses)
{
    // A failed prepare leaves the slot null, so the next call tries to prepare it again.
    if (!slot)
        slot = prepare(QString::fromUtf8(sql) + QString::fromUtf8(clauses));
    return slot;
}

bool DirectCards::open(const QString &path, const QByteArray &pragmas)
{
    // Reopening first drops the previous connection, so no kept statement outlives the database it
    // was prepared on.
    close();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(m_db, RecordSource::busyTimeoutMs);
    const QByteArray settings = pragmas.isEmpty() ? RecordSource::durableWriteSettings() : pragmas;
    if (sqlite3_exec(m_db, settings.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // The schema checks: the table's columns, from the first row's
    // statement, and the look-up index.
    m_first = prepare(QStringLiteral("SELECT rowid, * FROM \"hm\" ORDER BY rowid LIMIT 1"));
    if (!m_first)
        return false;
    QStringList columns;
    // Starts at 1 to skip the rowid. The names must equal bench::cardColumns() in the same order.
    for (int i = 1; i < sqlite3_column_count(m_first); ++i)
        columns.append(QString::fromUtf8(sqlite3_column_name(m_first, i)));
    if (columns != bench::cardColumns())
        return false;
    sqlite3_stmt *index = nullptr;
    sqlite3_prepare_v2(m_db,
        "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'hm_card_number_nocase'", -1, &index,
        nullptr);
    const bool indexed = sqlite3_step(index) == SQLITE_ROW;
    sqlite3_finalize(index);
    // An empty table also fails open, because moveFirst() finds no row.
    return indexed && moveFirst();
}

void DirectCards::close()
{
    for (sqlite3_stmt **stmt :
        {&m_first, &m_last, &m_next, &m_previous, &m_byId, &m_find, &m_insert, &m_update, &m_remove}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    sqlite3_close(m_db);
    m_db = nullptr;
}

bool DirectCards::fetch(sqlite3_stmt *stmt)
{
    if (!stmt)
        return false;
    // Only SQLITE_ROW counts. On SQLITE_DONE or an error, m_rowid and m_row keep the previous row,
    // so a failed move leaves the position where it was.
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        m_rowid = sqlite3_column_int64(stmt, 0);
        m_row.clear();
        for (int i = 1; i <= 5; ++i)
            m_row.append(QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i)));
    }
    // The reset lets the statement be bound and stepped again on its next use.
    sqlite3_reset(stmt);
    return found;
}

bool DirectCards::run(sqlite3_stmt *stmt)
{
    if (!stmt)
        return false;
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
    return done;
}

bool DirectCards::moveFirst() { return fetch(m_first); }

bool DirectCards::moveLast() { return fetch(kept(m_last, selectRow, "ORDER BY rowid DESC LIMIT 1")); }

bool DirectCards::moveNext()
{
    sqlite3_stmt *next = kept(m_next, selectRow, "WHERE rowid > ? ORDER BY rowid LIMIT 1");
    // At rowid 7, for example, this returns the smallest rowid above 7, so gaps left by deleted
    // rows are skipped.
    sqlite3_bind_int64(next, 1, m_rowid);
    return fetch(next);
}

bool DirectCards::movePrevious()
{
    sqlite3_stmt *previous = kept(m_previous, selectRow, "WHERE rowid < ? ORDER BY rowid DESC LIMIT 1");
    sqlite3_bind_int64(previous, 1, m_rowid);
    return fetch(previous);
}

bool DirectCards::findFirst(const QString &cardNumber)
{
    sqlite3_stmt *find
        = kept(m_find, selectRow, "WHERE \"积分卡号\" COLLATE NOCASE = ? ORDER BY rowid LIMIT 1");
    const QByteArray text = cardNumber.toUtf8();
    // The static binding relies on text staying alive until fetch() has stepped and reset the
    // statement.
    sqlite3_bind_text(find, 1, text.constData(), int(text.size()), SQLITE_STATIC);
    return fetch(find);
}

bool DirectCards::insert(const QStringList &values)
{
    sqlite3_stmt *insert = kept(m_insert,
        "INSERT INTO \"hm\" (\"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", \"当前积分\") VALUES (?, ?, "
        "?, ?, ?)");
    if (!insert)
        return false;
    QByteArray texts[5];
    for (int i = 0; i < 5; ++i) {
        texts[i] = values.at(i).toUtf8();
        sqlite3_bind_text(insert, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
    }
    if (!run(insert))
        return false;
    // Reads the new row back by its rowid, which makes it the current row.
    sqlite3_stmt *byId = kept(m_byId, selectRow, "WHERE rowid = ?");
    sqlite3_bind_int64(byId, 1, sqlite3_last_insert_rowid(m_db));
    return fetch(byId);
}

bool DirectCards::updateBalance(const QString &balance)
{
    sqlite3_stmt *update = kept(m_update, "UPDATE \"hm\" SET \"当前积分\" = ? WHERE rowid = ?");
    if (!update)
        return false;
    const QByteArray text = balance.toUtf8();
    sqlite3_bind_text(update, 1, text.constData(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, m_rowid);
    // Exactly one changed row is required; 0 means the current row no longer exists.
    if (!run(update) || sqlite3_changes(m_db) != 1)
        return false;
    sqlite3_stmt *byId = kept(m_byId, selectRow, "WHERE rowid = ?");
    sqlite3_bind_int64(byId, 1, m_rowid);
    return fetch(byId);
}

bool DirectCards::deleteCurrent()
{
    sqlite3_stmt *remove = kept(m_remove, "DELETE FROM \"hm\" WHERE rowid = ?");
    if (!remove)
        return false;
    sqlite3_bind_int64(remove, 1, m_rowid);
    // m_rowid still names the deleted row afterwards, so moveNext() and movePrevious() continue
    // from that position.
    return run(remove) && sqlite3_changes(m_db) == 1;
}
