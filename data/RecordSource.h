#pragma once

// A record set over one table of the database file: a current row and the
// moves between rows, without ever loading the table. The position is a
// rowid, or before the first row, or past the last row, or (after a delete)
// the gap where the deleted row was. Every move, find and write is a single
// indexed statement, prepared on its first use and kept (opening prepares
// only the first row's, which also checks the schema), so each costs the
// same few index steps whether the table holds four cards or a million.
//
// Record-set order is rowid order: the order in which the rows were added.
//
// Writes are durable: each is its own transaction in the default rollback
// journal, synced to disk together with the folder entry of the journal
// (synchronous=EXTRA), so that the row is on disk when the call returns and
// stays there through a power cut. A second program working on the same
// file is waited for (busy timeout) instead of failing at once.
//
// Qt Core and SQLite's own C API, no widgets, so it serves the windows' data
// control and the benchmarks alike. The C API rather than Qt SQL: a move
// through QSqlQuery costs about twice the engine's own work (the driver
// rebuilds its column record on every execution), and the C API gives the
// exact open flags (never create the file) and the constraint names and
// system error behind a refusal. Each instance has a connection of its own.
// Failures come back as a DataError whose message() is the Chinese text
// that the program shows.
//
// The column rules (length, emptiness, text only) belong to the file's
// schema, where the engine enforces them. The record source holds none of
// their limits: when a write is refused it reads the rule's name, and the
// length that a length rule allows, from the schema.

#include "data/KeyedRecordSet.h"

#include <memory>

class RecordSource : public KeyedRecordSet {
public:
    RecordSource();
    ~RecordSource() override;
    RecordSource(const RecordSource &) = delete;
    RecordSource &operator=(const RecordSource &) = delete;

    // The longest wait for another program's write, in milliseconds.
    static constexpr int busyTimeoutMs = 5000;

    // The settings each connection runs before it reads: what makes every
    // write durable (see above).
    static QByteArray durableWriteSettings();
    // Runs other settings instead, from the next open() on. Only the
    // benchmarks do, to weigh the durable setting against the others.
    void setWriteSettings(const QByteArray &pragmas);

    // Opens table of the database file at path and stands on its first row.
    // The file must exist and be an SQLite database holding the table with
    // every column of requiredColumns; otherwise nothing is opened and
    // error() says why (an empty path opens nothing and is no error). A file
    // that is not opened is never modified: its header is checked before the
    // engine sees it, the engine never creates a file, and checking the
    // schema only reads. The one write an open may make is to a card table
    // made by an earlier build: it gets the index that look-ups now use.
    bool open(const QString &path, const QString &table, const QStringList &requiredColumns = {}) override;
    void close() override;
    bool isOpen() const override;

    // How the engine runs findFirst's look-up, one line per step of its
    // query plan ("SEARCH ... USING INDEX ..." or "SCAN ..."); empty when
    // not open.
    QStringList findPlan(const QString &column) override;

    const DataError &error() const override;

private:
    // Each read is one statement, prepared on its first use and kept (the
    // first row's when the table is opened).
    bool fetchFirst(Row *into, bool *found) override;
    bool fetchLast(Row *into, bool *found) override;
    bool fetchAfter(qint64 rowid, Row *into, bool *found) override;
    bool fetchBefore(qint64 rowid, Row *into, bool *found) override;
    bool fetchKey(qint64 rowid, Row *into, bool *found) override;
    // The whole text is compared as it is (no trimming), except that the
    // letters A to Z match in either case; every other character must be
    // the same.
    bool fetchMatch(const QString &column, const QString &value, Row *into, bool *found) override;
    // Each write is one statement, prepared on its first use (for each set
    // of columns written) and kept; a row added or changed is then read back.
    bool insertRow(const QStringList &keys, const QVariantHash &given) override;
    bool updateRow(qint64 rowid, const QStringList &keys, const QVariantHash &given, bool *gone) override;
    bool deleteRow(qint64 rowid, bool *removed) override;
    bool storable(const QVariant &value) const override;
    void clearError() override;
    bool fail(DataError failure) override;

    struct Private;
    std::unique_ptr<Private> d;
};

// A file's name as SQLite's open takes it (the file system's encoding; UTF-8
// on Windows).
QByteArray sqliteFileName(const QString &path);
