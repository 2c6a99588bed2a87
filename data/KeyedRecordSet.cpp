#include "data/KeyedRecordSet.h"

bool KeyedRecordSet::moveFirst()
{
    if (!isOpen())
        return true;
    clearError();
    bool found = false;
    return fetchFirst(&m_row, &found) && arrive(found, Pos::Empty);
}

bool KeyedRecordSet::moveLast()
{
    if (!isOpen())
        return true;
    clearError();
    bool found = false;
    return fetchLast(&m_row, &found) && arrive(found, Pos::Empty);
}

bool KeyedRecordSet::moveNext()
{
    if (!isOpen() || m_pos == Pos::Empty || m_pos == Pos::PastLast)
        return true;
    clearError();
    bool found = false;
    const bool read
        = m_pos == Pos::BeforeFirst ? fetchFirst(&m_row, &found) : fetchAfter(m_row.key, &m_row, &found);
    return read && arrive(found, Pos::PastLast);
}

bool KeyedRecordSet::movePrevious()
{
    if (!isOpen() || m_pos == Pos::Empty || m_pos == Pos::BeforeFirst)
        return true;
    clearError();
    bool found = false;
    const bool read
        = m_pos == Pos::PastLast ? fetchLast(&m_row, &found) : fetchBefore(m_row.key, &m_row, &found);
    return read && arrive(found, Pos::BeforeFirst);
}

// After a move's read: its row is current, or without one the position is
// whenNone (past one end). Running off one end of a table that has no rows
// at all leaves the position at both ends, as a record set over an empty
// table is; the first row's read tells which.
bool KeyedRecordSet::arrive(bool found, Pos whenNone)
{
    if (found) {
        m_pos = Pos::Row;
        return true;
    }
    if (whenNone != Pos::Empty) {
        // Read aside: should it fail, nothing moved, and the current row and
        // its values stay whole, so that nothing typed next lands on a row
        // it was not meant for.
        Row first;
        if (!fetchFirst(&first, &found))
            return false;
        m_pos = found ? whenNone : Pos::Empty;
    } else {
        m_pos = Pos::Empty;
    }
    m_row.values.clear();
    return true;
}

bool KeyedRecordSet::atBOF() const { return m_pos == Pos::BeforeFirst || m_pos == Pos::Empty; }
bool KeyedRecordSet::atEOF() const { return m_pos == Pos::PastLast || m_pos == Pos::Empty; }
bool KeyedRecordSet::hasCurrentRow() const { return m_pos == Pos::Row; }

QVariant KeyedRecordSet::value(const QString &column) const
{
    const qsizetype index = m_columns.indexOf(column);
    if (m_pos != Pos::Row || index < 0 || index >= m_row.values.size())
        return {};
    return m_row.values.at(index);
}

QVariantList KeyedRecordSet::values() const { return m_pos == Pos::Row ? m_row.values : QVariantList(); }

bool KeyedRecordSet::findFirst(const QString &column, const QString &value, bool *found)
{
    *found = false;
    if (!isOpen())
        return true;
    clearError();
    if (!m_columns.contains(column))
        return fail({.kind = DataError::MissingColumn, .column = column});
    // Without a match the position and its row stay as they were.
    if (!fetchMatch(column, value, &m_row, found))
        return false;
    if (*found)
        m_pos = Pos::Row;
    return true;
}

bool KeyedRecordSet::reload()
{
    if (!isOpen() || m_pos != Pos::Row)
        return true;
    clearError();
    bool found = false;
    if (!fetchKey(m_row.key, &m_row, &found))
        return false;
    if (!found)
        standInGap(); // deleted by another program meanwhile
    return true;
}

bool KeyedRecordSet::insert(const QVariantHash &given)
{
    if (!isOpen())
        return true;
    clearError();
    QStringList keys;
    return keysOf(given, &keys) && insertRow(keys, given);
}

bool KeyedRecordSet::update(const QVariantHash &given)
{
    if (!isOpen())
        return true;
    clearError();
    if (m_pos != Pos::Row)
        return fail({.kind = DataError::NoCurrentRow});
    QStringList keys;
    if (!keysOf(given, &keys))
        return false;
    if (keys.isEmpty())
        return true;
    bool gone = false;
    if (!updateRow(m_row.key, keys, given, &gone))
        return false;
    if (gone) {
        // Stand in its gap, so that the next move goes on from there
        // instead of failing again.
        standInGap();
        return fail({.kind = DataError::RowGone});
    }
    return true;
}

bool KeyedRecordSet::deleteCurrent()
{
    if (!isOpen())
        return true;
    clearError();
    if (m_pos != Pos::Row)
        return fail({.kind = DataError::NoCurrentRow});
    bool removed = false;
    if (!deleteRow(m_row.key, &removed))
        return false;
    standInGap();
    // A row that another program deleted first was not deleted here.
    return removed || fail({.kind = DataError::RowGone});
}

bool KeyedRecordSet::requireColumns(const QStringList &required)
{
    for (const QString &column : required) {
        if (!m_columns.contains(column))
            return fail({.kind = DataError::MissingColumn, .column = column});
    }
    return true;
}

bool KeyedRecordSet::keysOf(const QVariantHash &given, QStringList *keys)
{
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (!m_columns.contains(it.key()))
            return fail({.kind = DataError::MissingColumn, .column = it.key()});
        if (!storable(it.value()))
            return fail({.kind = DataError::Refused, .column = it.key(), .rule = QStringLiteral("type")});
    }
    for (const QString &column : m_columns)
        if (given.contains(column))
            keys->append(column);
    return true;
}

KeyedRecordSet::Row &KeyedRecordSet::makeCurrent()
{
    m_pos = Pos::Row;
    return m_row;
}

void KeyedRecordSet::standInGap()
{
    m_pos = Pos::Gap;
    m_row.values.clear();
}

void KeyedRecordSet::resetCursor()
{
    m_pos = Pos::Empty;
    m_row = Row();
    m_columns.clear();
}
