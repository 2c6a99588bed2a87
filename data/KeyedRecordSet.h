#pragma once

// The cursor that both engines share: a record set whose rows are ordered by
// an integer key numbered as rows are added (the file's row number, the
// server's identity column). It holds the position (a key, or before the
// first row, past the last row, or the gap where a deleted row was) and the
// current row's values, and runs the moves, the look-up and the re-read
// through a few reads that each engine provides: the first row, the last,
// the row after or before a key, the row of a key and the first match of a
// column. Each read is one indexed statement yielding at most one row, so a
// move costs that statement and nothing else. The writes check here what
// they are given and where the position is; each engine runs the statement.

#include "data/RecordSet.h"

class KeyedRecordSet : public RecordSet {
public:
    bool moveFirst() override;
    bool moveLast() override;
    bool moveNext() override;
    bool movePrevious() override;

    bool atBOF() const override;
    bool atEOF() const override;
    bool hasCurrentRow() const override;

    QVariant value(const QString &column) const override;
    QVariantList values() const override;

    bool findFirst(const QString &column, const QString &value, bool *found) override;
    bool reload() override;

    bool insert(const QVariantHash &values) override;
    bool update(const QVariantHash &values) override;
    bool deleteCurrent() override;

protected:
    // One row as a read gives it: its key and its values in column order.
    struct Row {
        qint64 key = 0;
        QVariantList values;
    };

    // The engine's reads. Each sets found, and into only when it found a
    // row; false (the reason recorded in error()) when the engine fails.
    virtual bool fetchFirst(Row *into, bool *found) = 0;
    virtual bool fetchLast(Row *into, bool *found) = 0;
    virtual bool fetchAfter(qint64 key, Row *into, bool *found) = 0;
    virtual bool fetchBefore(qint64 key, Row *into, bool *found) = 0;
    virtual bool fetchKey(qint64 key, Row *into, bool *found) = 0;
    // The first row in key order whose column equals value (see findFirst).
    virtual bool fetchMatch(const QString &column, const QString &value, Row *into, bool *found) = 0;

    // The engine's writes, each given the columns to write in table order
    // (keys) and their values (given), checked. insertRow adds the row and
    // makes it current (makeCurrent). updateRow writes the row of key and
    // reads it back, or says it is gone (deleted by another program
    // meanwhile). deleteRow removes the row of key, or says that it was
    // not there to remove. False (the reason recorded) when the engine fails.
    virtual bool insertRow(const QStringList &keys, const QVariantHash &given) = 0;
    virtual bool updateRow(qint64 key, const QStringList &keys, const QVariantHash &given, bool *gone) = 0;
    virtual bool deleteRow(qint64 key, bool *removed) = 0;

    // Whether the engine stores value: a write that gives any other is
    // refused (rule "type").
    virtual bool storable(const QVariant &value) const = 0;

    // The engine's error: cleared when an operation starts, and recorded
    // (the engine names its file or server and table) when one fails, which
    // then returns false.
    virtual void clearError() = 0;
    virtual bool fail(DataError failure) = 0;

    // The table's columns in table order, as the engine found them when it
    // opened the table.
    const QStringList &columns() const { return m_columns; }
    void setColumns(const QStringList &columns) { m_columns = columns; }
    // Fails with MissingColumn for the first of required that the table
    // lacks.
    bool requireColumns(const QStringList &required);

    // Makes the position a row; the caller fills in its key and values.
    Row &makeCurrent();
    // Nothing open: no position, no row, no columns.
    void resetCursor();

private:
    enum class Pos { Row, Gap, BeforeFirst, PastLast, Empty };

    bool arrive(bool found, Pos whenNone);
    // The columns that a write gives, in table order; false (the reason
    // recorded) when one is not a column of the table (MissingColumn) or
    // its value is not one the engine stores (Refused, rule "type").
    bool keysOf(const QVariantHash &given, QStringList *keys);
    // The current row is gone (deleted here or by another program): the
    // position is the gap where it was, from which the moves go on to
    // either side.
    void standInGap();

    Pos m_pos = Pos::Empty;
    Row m_row;
    QStringList m_columns;
};
