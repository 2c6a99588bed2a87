#include "DirectCards.h"

#include "BenchFiles.h"

#include "data/RecordSource.h"

#include <QFile>

namespace {
const QString selectRow = QStringLiteral(
    u"SELECT rowid, \"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", \"当前积分\" FROM \"hm\" ");
}

DirectCards::~DirectCards() { close(); }

sqlite3_stmt *DirectCards::prepare(const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v3(m_db, sql.toUtf8().constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    return stmt;
}

bool DirectCards::open(const QString &path)
{
    close();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_exec(m_db, RecordSource::durableWriteSettings().constData(), nullptr, nullptr, nullptr);
    // The same schema check as the record source: the table's columns.
    sqlite3_stmt *info = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
    sqlite3_bind_text(info, 1, "hm", 2, SQLITE_STATIC);
    QStringList columns;
    while (sqlite3_step(info) == SQLITE_ROW)
        columns.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 0))));
    sqlite3_finalize(info);
    if (columns != bench::cardColumns())
        return false;
    m_first = prepare(selectRow + QStringLiteral("ORDER BY rowid LIMIT 1"));
    m_last = prepare(selectRow + QStringLiteral("ORDER BY rowid DESC LIMIT 1"));
    m_next = prepare(selectRow + QStringLiteral("WHERE rowid > ? ORDER BY rowid LIMIT 1"));
    m_previous = prepare(selectRow + QStringLiteral("WHERE rowid < ? ORDER BY rowid DESC LIMIT 1"));
    m_byId = prepare(selectRow + QStringLiteral("WHERE rowid = ?"));
    m_find = prepare(
        selectRow + QStringLiteral(u"WHERE \"积分卡号\" COLLATE NOCASE = ? ORDER BY rowid LIMIT 1"));
    m_insert
        = prepare(QStringLiteral(u"INSERT INTO \"hm\" (\"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", "
                                 u"\"当前积分\") VALUES (?, ?, ?, ?, ?)"));
    m_update = prepare(QStringLiteral(u"UPDATE \"hm\" SET \"当前积分\" = ? WHERE rowid = ?"));
    m_remove = prepare(QStringLiteral("DELETE FROM \"hm\" WHERE rowid = ?"));
    return moveFirst();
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
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        m_rowid = sqlite3_column_int64(stmt, 0);
        m_row.clear();
        for (int i = 1; i <= 5; ++i)
            m_row.append(QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i)));
    }
    sqlite3_reset(stmt);
    return found;
}

bool DirectCards::run(sqlite3_stmt *stmt)
{
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
    return done;
}

bool DirectCards::moveFirst() { return fetch(m_first); }
bool DirectCards::moveLast() { return fetch(m_last); }

bool DirectCards::moveNext()
{
    sqlite3_bind_int64(m_next, 1, m_rowid);
    return fetch(m_next);
}

bool DirectCards::movePrevious()
{
    sqlite3_bind_int64(m_previous, 1, m_rowid);
    return fetch(m_previous);
}

bool DirectCards::findFirst(const QString &cardNumber)
{
    const QByteArray text = cardNumber.toUtf8();
    sqlite3_bind_text(m_find, 1, text.constData(), int(text.size()), SQLITE_STATIC);
    return fetch(m_find);
}

bool DirectCards::insert(const QStringList &values)
{
    QByteArray texts[5];
    for (int i = 0; i < 5; ++i) {
        texts[i] = values.at(i).toUtf8();
        sqlite3_bind_text(m_insert, i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
    }
    if (!run(m_insert))
        return false;
    sqlite3_bind_int64(m_byId, 1, sqlite3_last_insert_rowid(m_db));
    return fetch(m_byId);
}

bool DirectCards::updateBalance(const QString &balance)
{
    const QByteArray text = balance.toUtf8();
    sqlite3_bind_text(m_update, 1, text.constData(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_update, 2, m_rowid);
    if (!run(m_update))
        return false;
    sqlite3_bind_int64(m_byId, 1, m_rowid);
    return fetch(m_byId);
}

bool DirectCards::deleteCurrent()
{
    sqlite3_bind_int64(m_remove, 1, m_rowid);
    return run(m_remove);
}
