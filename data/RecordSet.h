#pragma once

// What the windows' data control reads and writes through: a record set
// over one table, a current row and the moves between rows, and the writes.
// Two engines stand behind it with the same behaviour: RecordSource over the
// database file (SQLite), and ServerRecordSource over a PostgreSQL server,
// for several tills working on one card table.
//
// Record-set order is the order in which the rows were added (SQLite's row
// number, the server's identity column). Moves and finds never load the
// table: each is one indexed statement. A write changes only the columns it
// is given and is stored for good when its call returns. Failures come back
// as a DataError whose message() is the Chinese text that the program shows.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// A failure, built with designated initializers that name only what applies
// (DataError{.kind = DataError::NotOpen}).
struct DataError {
    enum Kind {
        None,
        MissingFile, // the file does not exist (it is never created)
        NotDatabase, // not an SQLite database of ours: other format, empty, truncated, damaged
        MissingTable,
        MissingColumn,
        Refused, // a value that its column's rule refuses (column and rule say which)
        NoCurrentRow, // a write or delete with no row to act on
        NotOpen, // typing to store, but no database is open
        RowGone, // the current row was deleted by another program
        Busy, // another program holds the file longer than the busy timeout
        ReadOnly, // the file itself is read-only
        ReadOnlyFolder, // its folder is not writable (a save writes a journal file there)
        ReadOnlyDisk, // the disk (file system) that holds it is read-only
        RecoveryBlocked, // a save cut off earlier must be undone first, which needs writing
        Io, // any other failure of the file or the engine
        // A database server (see ServerRecordSource):
        ServerUnreachable, // no connection: not running, wrong address, no answer in time
        LoginRefused, // the server refused the user name or password
        ConnectionLost, // the connection broke during an operation; it is tried again by the next one
        Timeout, // the server gave no answer within the time limit
        TableChanged, // the table's columns were changed on the server while the program had it open
        TableDiffers, // the server holds a table of that name that is not ours (detail: how it differs)
        ServerError, // any other failure the server reports (detail: the reason, in Chinese)
    };

    Kind kind = None;
    QString file = {}; // the database file's name, or the server's, for the message
    QString table = {};
    QString column = {}; // MissingColumn, Refused
    QString rule = {}; // Refused: "length", "empty", "type", or the constraint's name
    QString detail = {}; // Io, RecoveryBlocked: the reason, in Chinese, that the message names
    int limit = 0; // Refused "length": the most characters the column takes, by its rule; 0: unknown

    bool isError() const { return kind != None; }
    // The message shown to the user, in Chinese; names the field and the
    // rule for a refused value, never the engine's English.
    QString message() const;
};

class RecordSet {
public:
    virtual ~RecordSet() = default;

    // Opens table at where (a file's path, or a server's connection string,
    // by the engine) and stands on its first row; every column of
    // requiredColumns must be there. Otherwise nothing is opened and error()
    // says why; an empty where opens nothing and is no error.
    virtual bool open(const QString &where, const QString &table, const QStringList &requiredColumns = {})
        = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The moves. False with error() set when the engine fails; running off
    // either end is no failure. On an empty table every move leaves the
    // position before the first and past the last row at once. From before
    // the first row, moveNext reaches the first row; from the gap of a
    // deleted row, the row after it; past the last row it stays there.
    // movePrevious is its mirror.
    virtual bool moveFirst() = 0;
    virtual bool moveLast() = 0;
    virtual bool moveNext() = 0;
    virtual bool movePrevious() = 0;

    virtual bool atBOF() const = 0;
    virtual bool atEOF() const = 0;
    virtual bool hasCurrentRow() const = 0;

    // The current row's values as read when it became current (a null
    // QVariant for Null or with no current row).
    virtual QVariant value(const QString &column) const = 0;
    virtual QVariantList values() const = 0;

    // Makes the first row in record order whose column equals value current
    // (the whole text, no trimming; the letters A to Z match in either case,
    // every other character must be the same). Without a match the position
    // stays. False only on an engine failure.
    virtual bool findFirst(const QString &column, const QString &value, bool *found) = 0;
    // How the engine runs that look-up, one line per step of its plan.
    virtual QStringList findPlan(const QString &column) = 0;

    // Adds a row with the given columns (the others stay Null) and makes it
    // current.
    virtual bool insert(const QVariantHash &values) = 0;
    // Writes the given columns of the current row; the others are untouched.
    // RowGone when another program deleted the row meanwhile.
    virtual bool update(const QVariantHash &values) = 0;
    // Removes the current row. The position is then the gap where it was.
    virtual bool deleteCurrent() = 0;
    // Re-reads the current row.
    virtual bool reload() = 0;

    virtual const DataError &error() const = 0;
};
