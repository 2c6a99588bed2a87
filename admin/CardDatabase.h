#pragma once

// The administration command's view of a card database: opening a file only
// when it is one of ours (the two tables and their columns), and the check
// of everything the program relies on.
//
// Qt Core and SQLite's C API.

#include <QString>
#include <QStringList>

struct sqlite3;

// The card table's five columns, in order.
QStringList cardColumns();

// A connection to a database file of ours.
class CardDatabase {
public:
    CardDatabase() = default;
    ~CardDatabase();
    CardDatabase(const CardDatabase &) = delete;
    CardDatabase &operator=(const CardDatabase &) = delete;

    // Opens the file at path, read-only or for writing (never creating it),
    // and checks that it is one of ours: an SQLite file holding table dl
    // with column ma and table hm with the five card columns. Otherwise
    // false, and problem() says why in Chinese, naming the file. Writes are
    // durable, as the program's are.
    bool open(const QString &path, bool forWriting);
    const QString &problem() const { return m_problem; }
    sqlite3 *handle() const { return m_db; }

    // The number of cards; -1 on a failure.
    qint64 cardCount();
    // The engine's last failure, in Chinese.
    QString engineProblem() const;

private:
    sqlite3 *m_db = nullptr;
    QString m_problem;
};

// What check finds: problems (the file is not as the program needs it) and
// notes (allowed, but worth knowing, such as duplicate card numbers).
struct CheckReport {
    qint64 cards = 0;
    bool integrityOk = true;
    QStringList problems;
    QStringList notes;
};

// Checks an open database: integrity_check; the tables' columns, rules and
// index; rows that break a rule (written by other tools); dl with other
// than one row; duplicate card numbers (the count and the first few with
// their positions in record order).
CheckReport checkCardDatabase(CardDatabase &db);

// The engine's integrity check alone: empty when it passes, else its first
// findings.
QStringList integrityProblems(CardDatabase &db);
