#pragma once

// Database files for the data-layer tests: the embedded template written
// into a temporary folder, and a second connection of its own (the plain
// SQLite library, no Qt) that reads and changes the file behind the record
// source's back, the way another program would.

#include "data/TemplateDatabase.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <sqlite3.h>

// Writes the template to path; false if the template is missing or the file
// cannot be written.
inline bool writeTemplateFile(const QString &path)
{
    const QByteArray bytes = templateDatabase();
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An independent connection to the same file.
class Peer {
public:
    explicit Peer(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        if (m_db)
            sqlite3_busy_timeout(m_db, 5000);
    }
    ~Peer() { sqlite3_close(m_db); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool isValid() const { return m_db != nullptr; }

    // Runs one statement with bound values (QString as text, an invalid
    // QVariant as Null, qint64 as an integer, QByteArray as a blob) and
    // returns its rows, each cell text or an invalid QVariant for Null.
    // error receives the engine's message when the statement fails.
    QList<QVariantList> query(const QString &sql, const QVariantList &binds = {}, QString *error = nullptr)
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
                sqlite3_bind_blob(stmt, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int) {
                sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
            } else {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                    row.append(QVariant());
                else
                    row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                        sqlite3_column_bytes(stmt, c)));
            }
            rows.append(row);
        }
        if (rc != SQLITE_DONE && error)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        else if (error)
            error->clear();
        sqlite3_finalize(stmt);
        return rows;
    }

    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        QString error;
        query(sql, binds, &error);
        if (!error.isEmpty())
            qWarning("%s: %s", qPrintable(sql), qPrintable(error));
        return error.isEmpty();
    }

    // The card table's rows in rowid order, all five columns.
    QList<QVariantList> cards()
    {
        return query(
            QStringLiteral("SELECT 积分卡号, 用户名, 开卡日期, 备注, 当前积分 FROM hm ORDER BY rowid"));
    }

    // Replaces the card table's rows by cards holding these card numbers,
    // the other columns "n<i>" (holder), "d<i>", "r<i>", "b<i>".
    bool setCards(const QStringList &numbers)
    {
        if (!exec(QStringLiteral("DELETE FROM hm")))
            return false;
        for (int i = 0; i < numbers.size(); ++i) {
            const QString n = QString::number(i + 1);
            if (!exec(QStringLiteral("INSERT INTO hm VALUES (?, ?, ?, ?, ?)"),
                    {numbers.at(i), QStringLiteral("n") + n, QStringLiteral("d") + n, QStringLiteral("r") + n,
                        QStringLiteral("b") + n}))
                return false;
        }
        return true;
    }

private:
    sqlite3 *m_db = nullptr;
};
