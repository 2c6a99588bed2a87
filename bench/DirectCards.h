#pragma once

// The record source's work done directly with SQLite's C API, as the
// yardstick of the benchmarks: the same file, the same pragmas (the record
// source's durable writes, rollback journal, busy timeout), the same
// statements prepared once, and
// each row read into QStrings as the record source reads it. What is left
// between the two figures is the cost of Qt SQL and of the record source.

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <optional>

class DirectCards {
public:
    ~DirectCards();
    bool open(const QString &path);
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

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_first = nullptr, *m_last = nullptr, *m_next = nullptr, *m_previous = nullptr,
                 *m_byId = nullptr, *m_find = nullptr, *m_insert = nullptr, *m_update = nullptr,
                 *m_remove = nullptr;
    sqlite3_int64 m_rowid = 0;
    QStringList m_row;
};
