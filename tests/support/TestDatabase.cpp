/*
 * Helpers that reach the database file directly through SQLite, bypassing the program.
 * writeTemplateFile and writeBytes lay down or restore a file, and fileBytes reads it back for
 * byte comparisons. Peer is a separate connection whose query() binds values and returns every
 * cell as text. value(), exec() and the card helpers are all built on query().
 */
#include "support/TestDatabase.h"

#include "data/TemplateDatabase.h"

#include <QFile>

#include <sqlite3.h>

bool writeTemplateFile(const QString &path)
{
    const QByteArray bytes = templateDatabase();
    // An empty template short-circuits the call, so the file is then never created or truncated.
    return !bytes.isEmpty() && writeBytes(path, bytes);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly truncates any file already there; a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Peer::Peer(const QString &path)
{
    // SQLite may hand back a handle even when the open fails, and that handle must still be
    // closed; it is then nulled, so isValid() reports false and query() reports "no connection".
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    // A locked file makes the connection wait up to five seconds instead of failing at once with a
    // busy error.
    if (m_db)
        sqlite3_busy_timeout(m_db, 5000);
}

Peer::~Peer() { sqlite3_close(m_db); }

QList<QVariantList> Peer::query(const QString &sql, const QVariantList &binds, QString *error)
{
    QList<QVariantList> rows;
    sqlite3_stmt *stmt = nullptr;
    if (!m_db || sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no connection");
        return rows;
    }
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &v = binds.at(i);
        if (!v.isValid()) {
            sqlite3_bind_null(stmt, i + 1);
        } else if (v.metaType().id() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because b is destroyed
            // at the end of this branch, before the statement runs.
            sqlite3_bind_blob(stmt, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int) {
            sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else {
            const QByteArray t = v.toString().toUtf8();
            // An empty or null QString is bound as empty text, not as Null; only an invalid
            // QVariant becomes Null.
            sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // Text is read before its byte count, so the count is that of the UTF-8 form. Integer
            // columns also come back as text, e.g. 42 as "42".
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                row.append(QVariant());
            else
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                    sqlite3_column_bytes(stmt, c)));
        }
        rows.append(row);
    }
    // Any end other than SQLITE_DONE is an error. On success the error string is cleared, so a
    // caller may reuse one string across calls.
    if (rc != SQLITE_DONE && error)
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
    else if (error)
        error->clear();
    sqlite3_finalize(stmt);
    return rows;
}

QVariant Peer::value(const QString &sql, const QVariantList &binds)
{
    // QList::value gives a default for a missing index, so no rows or no columns yield an invalid
    // QVariant rather than a crash.
    return query(sql, binds).value(0).value(0);
}

bool Peer::exec(const QString &sql, const QVariantList &binds)
{
    QString error;
    query(sql, binds, &error);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(sql), qPrintable(error));
    return error.isEmpty();
}

QList<QVariantList> Peer::cards()
{
    return query(QStringLiteral("SELECT 积分卡号, 用户名, 开卡日期, 备注, 当前积分 FROM hm ORDER BY rowid"));
}

bool Peer::replaceCards(const QList<QStringList> &rows)
{
    // Each statement commits on its own, so a failed insert leaves the table with only the rows
    // inserted before it.
    if (!exec(QStringLiteral("DELETE FROM hm")))
        return false;
    for (const QStringList &row : rows) {
        QVariantList values;
        // row.value(c) pads a short row with empty strings, which are bound as empty text rather
        // than Null; cells past the fifth are ignored.
        for (int c = 0; c < 5; ++c)
            values.append(row.value(c));
        if (!exec(QStringLiteral(
                      "INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) VALUES (?, ?, ?, ?, ?)"),
                values))
            return false;
    }
    return true;
}

bool Peer::setCards(const QStringList &numbers)
{
    QList<QStringList> rows;
    for (int i = 0; i < numbers.size(); ++i) {
        const QString n = QString::number(i + 1);
        // For numbers {"A", "B"} this gives the rows {"A","n1","d1","r1","b1"} and
        // {"B","n2","d2","r2","b2"}.
        rows.append({numbers.at(i), QStringLiteral("n") + n, QStringLiteral("d") + n, QStringLiteral("r") + n,
            QStringLiteral("b") + n});
    }
    return replaceCards(rows);
}
