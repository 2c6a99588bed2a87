#pragma once

// The record source's work done directly with SQLite's C API, as the
// yardstick of the benchmarks: the same file, the same settings (the record
// source's durable writes, rollback journal, busy timeout, or whatever other
// pragmas the benchmark gives both sides), the same schema checks when the
// table is opened (its columns, and whether the look-up index is there), the
// same statements, each prepared on its first use and kept, and each row
// read into QStrings as the record source reads it. What is left between
// the two figures is the cost of the record source itself: its checks of the
// file before the engine sees it, its positions and its error handling.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

class DirectCards {
public:
    ~DirectCards();
    // Opens the card table and reads its first row; pragmas are run first
    // (by default the record source's durable-write settings).
    bool open(const QString &path, const QByteArray &pragmas = {});
    void close();

    bool moveFirst();
    bool moveLast();
    bool moveNext(); // false: past the last row
    bool movePrevious(); // false: before the first row
    bool findFirst(const QString &cardNumber);
    bool insert(const QStringList &values);
    bool updateBalance(const QString &balance);
    bool deleteCurrent();

    const QStringList &row() const { return m_row; }

private:
    bool fetch(sqlite3_stmt *stmt);
    bool run(sqlite3_stmt *stmt);
    sqlite3_stmt *prepare(const QString &sql);
    // The statement in slot, prepared from sql + clauses on first use.
    sqlite3_stmt *kept(sqlite3_stmt *&slot, const char *sql, const char *clauses = "");

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_first = nullptr, *m_last = nullptr, *m_next = nullptr, *m_previous = nullptr,
                 *m_byId = nullptr, *m_find = nullptr, *m_insert = nullptr, *m_update = nullptr,
                 *m_remove = nullptr;
    sqlite3_int64 m_rowid = 0;
    QStringList m_row;
};
