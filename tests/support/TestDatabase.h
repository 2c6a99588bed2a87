#pragma once

// The tests' one way to the database file from outside the program: the
// embedded template written into a folder, the file's raw bytes, and a
// second connection of its own (the plain SQLite library, not the record
// source) that reads and changes the file behind the windows' back, the way
// another program would.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

// Writes the template to path; false if the template is missing or the file
// cannot be written.
bool writeTemplateFile(const QString &path);

// The file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

// Writes bytes to path, replacing any file there; false on failure.
bool writeBytes(const QString &path, const QByteArray &bytes);

// An independent connection to an existing database file (it never creates
// one). It waits for the program's writes like a second copy of the program.
class Peer {
public:
    explicit Peer(const QString &path);
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool isValid() const { return m_db != nullptr; }

    // Runs one statement with bound values (QString as text, an invalid
    // QVariant as Null, qint64 as an integer, QByteArray as a blob) and
    // returns its rows, each cell text or an invalid QVariant for Null.
    // error receives the engine's message when the statement fails.
    QList<QVariantList> query(const QString &sql, const QVariantList &binds = {}, QString *error = nullptr);

    // The first cell of the statement's first row: text, or an invalid
    // QVariant for Null, no row or a failure.
    QVariant value(const QString &sql, const QVariantList &binds = {});

    // Runs a statement; false (with a warning naming the engine's reason)
    // when it fails.
    bool exec(const QString &sql, const QVariantList &binds = {});

    // The card table's rows in rowid order, all five columns.
    QList<QVariantList> cards();

    // Replaces the card table's rows by these, each the five columns in
    // order: number, holder, opening date, remark, balance.
    bool replaceCards(const QList<QStringList> &rows);

    // Replaces the card table's rows by cards holding these card numbers,
    // the other columns "n<i>" (holder), "d<i>", "r<i>", "b<i>".
    bool setCards(const QStringList &numbers);

private:
    sqlite3 *m_db = nullptr;
};
