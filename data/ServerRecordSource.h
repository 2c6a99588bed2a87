#pragma once

// The record set over one table on a PostgreSQL server, for a shop whose
// tills share one card table. It behaves as the file's RecordSource does:
//
// - Record order is the identity column "id" (numbered as rows are added),
//   which stands in for the file's row number; the position is an id, or
//   before the first row, past the last row, or the gap of a deleted row.
// - Moves are keyset queries (id > $1 ORDER BY id LIMIT 1 and their
//   mirrors), one indexed row each, never a result over the whole table.
// - A look-up compares lower(column COLLATE "C"), which folds only the
//   letters A to Z, as the file's NOCASE does; the card number's index has
//   the same expression, then id, so the first match in record order is an
//   index search at any table size.
// - A write sends only the columns given, as one statement that the server
//   commits before it answers. The column rules are the server's own CHECK
//   constraints, named "<column>.<rule>" as in the file, so a refused value
//   gets the same message.
// - A row that another till deleted is RowGone; a connection that broke is
//   ConnectionLost, and the next operation connects again and goes on from
//   the same id.
//
// Several tills: each reads a row when it becomes current, and a save
// writes only the fields changed on this till, so edits of different
// fields of one card both stay; of two saves of the same field the later
// one stays.

#include "data/KeyedRecordSet.h"

#include <memory>

class ServerConnection;

class ServerRecordSource : public KeyedRecordSet {
public:
    ServerRecordSource();
    ~ServerRecordSource() override;
    ServerRecordSource(const ServerRecordSource &) = delete;
    ServerRecordSource &operator=(const ServerRecordSource &) = delete;

    // conninfo: a libpq URL (postgresql://host/database) or key=value pairs.
    // The table must have the identity column "id"; otherwise it is not one
    // of ours (TableDiffers) and is left alone.
    bool open(
        const QString &conninfo, const QString &table, const QStringList &requiredColumns = {}) override;
    void close() override;
    bool isOpen() const override;

    // The server's plan for the look-up (EXPLAIN), one line per step.
    QStringList findPlan(const QString &column) override;

    const DataError &error() const override;

    // The connection, for tests and benchmarks that look beneath.
    ServerConnection &connection();

private:
    // Each read is one query yielding at most one row; a read whose
    // connection broke is tried once more on a new connection.
    bool fetchFirst(Row *into, bool *found) override;
    bool fetchLast(Row *into, bool *found) override;
    bool fetchAfter(qint64 id, Row *into, bool *found) override;
    bool fetchBefore(qint64 id, Row *into, bool *found) override;
    bool fetchKey(qint64 id, Row *into, bool *found) override;
    bool fetchMatch(const QString &column, const QString &value, Row *into, bool *found) override;
    // Each write is one statement; a row added or changed comes back with
    // it as stored (RETURNING).
    bool insertRow(const QStringList &keys, const QVariantHash &given) override;
    bool updateRow(qint64 id, const QStringList &keys, const QVariantHash &given, bool *gone) override;
    bool deleteRow(qint64 id, bool *removed) override;
    bool storable(const QVariant &value) const override;
    void clearError() override;
    bool fail(DataError failure) override;

    struct Private;
    std::unique_ptr<Private> d;
};
