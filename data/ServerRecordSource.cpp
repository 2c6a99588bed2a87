/*
 * Serves the record set from one server table. open connects, checks the table's columns and its
 * identity column id, builds the statements once, and moves to the first row. Rows are ordered by
 * id, so first, last, next and previous are single-row queries on id, and each row's key is its
 * id. Every statement goes through Private::exec, which prepares it on the connection and repeats
 * only reads, once, after a lost connection. Errors are kept on the connection and copied into
 * Private::error, which error() returns.
 */
#include "data/ServerRecordSource.h"

#include "data/ServerConnection.h"

#include "data/LibPq.h"

namespace {

// The identity column: it is left out of the record set's columns and read as each row's key.
QString idColumn() { return QStringLiteral("id"); }

} // namespace

struct ServerRecordSource::Private {
    explicit Private(const QStringList &columns)
        : columns(columns)
    {
    }

    ServerConnection conn;
    // Set only after every statement has been built.
    bool open = false;
    QString table;
    const QStringList &columns; // the record set's (without id), as found when the table was opened
    QString selectList; // id and every column
    // Built in open from the columns found. They are the same text on every call, so exec prepares
    // each one once per connection.
    QString firstSql, lastSql, nextSql, previousSql, byIdSql, removeSql;

    DataError error;

    // Records the failure on the connection, so the message names the server and the table, then
    // keeps a copy.
    bool fail(DataError failure)
    {
        conn.fail(std::move(failure));
        error = conn.error();
        return false;
    }

    bool failed()
    {
        error = conn.error();
        return false;
    }

    // A read whose connection turns out broken (the server was restarted
    // while the till stood idle, say) is tried once more on a new
    // connection: reading twice changes nothing. A write is not: whether
    // the server committed it before the connection broke is unknown, and
    // the data control keeps the typed text, so the user saves it again.
    ServerResult exec(const QString &sql, const QVariantList &params = {}, bool read = false)
    {
        // Every statement here is sent as prepared, so a repeated text reuses its prepared
        // statement.
        ServerResult result = conn.exec(sql, params, true);
        if (!result && read && conn.error().kind == DataError::ConnectionLost)
            result = conn.exec(sql, params, true);
        if (!result)
            error = conn.error();
        return result;
    }

    // Reads the first row of result into into.
    void takeRow(pg_result *result, Row *into)
    {
        // Column 0 is id, then the columns in the record set's order, as selectList lists them;
        // result must hold at least one row.
        into->key = ServerConnection::cell(result, 0, 0).toLongLong();
        QVariantList &values = into->values;
        values.clear();
        values.reserve(columns.size());
        for (int i = 1; i <= columns.size(); ++i)
            values.append(ServerConnection::cell(result, 0, i));
    }

    // Runs a query that yields at most one whole row; found says whether it
    // did, and then the row is read into into (nothing changes otherwise).
    bool fetchRow(const QString &sql, const QVariantList &params, Row *into, bool *found)
    {
        *found = false;
        const ServerResult result = exec(sql, params, true);
        if (!result)
            return false;
        if (ServerConnection::rowCount(result.get()) > 0) {
            *found = true;
            takeRow(result.get(), into);
        }
        return true;
    }

    // One parameter per key, in keys' order, so $1 is the first key. A null QString becomes the
    // empty text, while a null of any other type stays and is bound as Null.
    QVariantList bound(const QStringList &keys, const QVariantHash &given) const
    {
        QVariantList params;
        for (const QString &key : keys) {
            const QVariant value = given.value(key);
            // An empty text is the empty text, never Null.
            params.append(value.isNull() && value.metaType().id() == QMetaType::QString
                    ? QVariant(QStringLiteral(""))
                    : value);
        }
        return params;
    }

    QString findSql(const QString &column) const
    {
        // Folds only A to Z under the C collation, as the index does: ab12 finds AB12, but é does
        // not find É. Among several matches the lowest id wins.
        return QStringLiteral(
            "SELECT %1 FROM %2 WHERE lower(%3 COLLATE \"C\") = lower($1::text COLLATE \"C\") "
            "ORDER BY id LIMIT 1")
            .arg(selectList, quotedIdentifier(table), quotedIdentifier(column));
    }
};

ServerRecordSource::ServerRecordSource()
    : d(std::make_unique<Private>(columns()))
{
}

ServerRecordSource::~ServerRecordSource() { close(); }

ServerConnection &ServerRecordSource::connection() { return d->conn; }

bool ServerRecordSource::open(
    const QString &conninfo, const QString &table, const QStringList &requiredColumns)
{
    // Starts from a closed source and a cleared error; an empty conninfo returns false with no
    // error.
    close();
    d->error = DataError();
    if (conninfo.isEmpty())
        return false;
    d->table = table;
    d->conn.setTable(table);
    if (!d->conn.connect(conninfo))
        return d->failed();
    // The quoted table name is passed, so to_regclass looks up the name exactly as typed. An
    // unknown table gives no rows, which becomes MissingTable.
    const ServerResult attributes
        = d->conn.exec(QStringLiteral("SELECT a.attname, a.attidentity "
                                      "FROM pg_attribute a "
                                      "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 "
                                      "AND NOT a.attisdropped ORDER BY a.attnum"),
            {quotedIdentifier(table)});
    if (!attributes) {
        d->failed();
        d->conn.disconnect();
        return false;
    }
    bool identity = false;
    QStringList tableColumns;
    // id is kept out of the column list; identity is set only when id is present with a non-empty
    // attidentity.
    for (int i = 0; i < ServerConnection::rowCount(attributes.get()); ++i) {
        const QString name = ServerConnection::cell(attributes.get(), i, 0).toString();
        if (name == idColumn())
            identity = !ServerConnection::cell(attributes.get(), i, 1).toString().isEmpty();
        else
            tableColumns.append(name);
    }
    // The columns are set before the checks, so requireColumns compares with what the table really
    // holds.
    setColumns(tableColumns);
    bool ok = true;
    if (ServerConnection::rowCount(attributes.get()) == 0)
        ok = d->fail({.kind = DataError::MissingTable});
    else if (!identity)
        ok = d->fail({.kind = DataError::TableDiffers, .detail = QStringLiteral(u"没有自动编号的字段 id")});
    ok = ok && requireColumns(requiredColumns);
    // close resets the source, so the failure is saved first and put back, and error() still says
    // why.
    if (!ok) {
        const DataError failure = d->error;
        close();
        d->error = failure;
        return false;
    }
    // Every query returns id first, then the columns in the record set's order, as takeRow reads
    // them.
    QStringList select{idColumn()};
    for (const QString &column : columns())
        select.append(quotedIdentifier(column));
    d->selectList = select.join(QStringLiteral(", "));
    const QString from = QStringLiteral("SELECT %1 FROM %2 ").arg(d->selectList, quotedIdentifier(table));
    d->firstSql = from + QStringLiteral("ORDER BY id LIMIT 1");
    d->lastSql = from + QStringLiteral("ORDER BY id DESC LIMIT 1");
    d->nextSql = from + QStringLiteral("WHERE id > $1 ORDER BY id LIMIT 1");
    d->previousSql = from + QStringLiteral("WHERE id < $1 ORDER BY id DESC LIMIT 1");
    d->byIdSql = from + QStringLiteral("WHERE id = $1");
    d->removeSql = QStringLiteral("DELETE FROM %1 WHERE id = $1").arg(quotedIdentifier(table));
    d->open = true;
    // Opening also reads the first row; if that read fails, the source is closed again with its
    // error kept.
    if (!moveFirst()) {
        const DataError failure = d->error;
        close();
        d->error = failure;
        return false;
    }
    return true;
}

// The error is left alone, so a failure still shows after close.
void ServerRecordSource::close()
{
    d->conn.disconnect();
    d->open = false;
    d->table.clear();
    d->selectList.clear();
    resetCursor();
}

bool ServerRecordSource::isOpen() const { return d->open; }
const DataError &ServerRecordSource::error() const { return d->error; }

bool ServerRecordSource::fetchFirst(Row *into, bool *found)
{
    return d->fetchRow(d->firstSql, {}, into, found);
}

bool ServerRecordSource::fetchLast(Row *into, bool *found)
{
    return d->fetchRow(d->lastSql, {}, into, found);
}

bool ServerRecordSource::fetchAfter(qint64 id, Row *into, bool *found)
{
    return d->fetchRow(d->nextSql, {id}, into, found);
}

bool ServerRecordSource::fetchBefore(qint64 id, Row *into, bool *found)
{
    return d->fetchRow(d->previousSql, {id}, into, found);
}

bool ServerRecordSource::fetchKey(qint64 id, Row *into, bool *found)
{
    return d->fetchRow(d->byIdSql, {id}, into, found);
}

bool ServerRecordSource::fetchMatch(const QString &column, const QString &value, Row *into, bool *found)
{
    *found = false;
    if (value.contains(QChar(0)))
        return true; // no stored text holds one
    return d->fetchRow(d->findSql(column), {value}, into, found);
}

// Only text (or Null) is stored, and never a NUL character, which the
// server's text cannot hold.
bool ServerRecordSource::storable(const QVariant &value) const
{
    // An invalid QVariant counts as Null, the same as a null one.
    return !value.isValid() || value.isNull()
        || (value.metaType().id() == QMetaType::QString && !value.toString().contains(QChar(0)));
}

// Only the kind is reset; the rest of the last error stays.
void ServerRecordSource::clearError() { d->error.kind = DataError::None; }
bool ServerRecordSource::fail(DataError failure) { return d->fail(std::move(failure)); }

// Asks the server how it would run a look-up on column with the sample value x, one text line per
// plan step. Empty when the source is closed, the column is unknown or EXPLAIN fails; unlike the
// look-ups, this statement is not prepared.
QStringList ServerRecordSource::findPlan(const QString &column)
{
    QStringList plan;
    if (!d->open || !columns().contains(column))
        return plan;
    const ServerResult result
        = d->conn.exec(QStringLiteral("EXPLAIN ") + d->findSql(column), {QStringLiteral("x")}, false);
    if (!result)
        return plan;
    for (int i = 0; i < ServerConnection::rowCount(result.get()); ++i)
        plan.append(ServerConnection::cell(result.get(), i, 0).toString());
    return plan;
}

// With no keys the row is inserted with DEFAULT VALUES; otherwise $1 to $n follow keys, so keys
// {a, b} give (a, b) VALUES ($1, $2). RETURNING yields the row as stored, with its new id, and it
// becomes the current row.
bool ServerRecordSource::insertRow(const QStringList &keys, const QVariantHash &given)
{
    QStringList names, marks;
    for (int i = 0; i < keys.size(); ++i) {
        names.append(quotedIdentifier(keys.at(i)));
        marks.append(QStringLiteral("$%1").arg(i + 1));
    }
    const QString sql = keys.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
              .arg(quotedIdentifier(d->table), d->selectList)
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(quotedIdentifier(d->table), names.join(QStringLiteral(", ")),
                  marks.join(QStringLiteral(", ")), d->selectList);
    const ServerResult result = d->exec(sql, d->bound(keys, given));
    if (!result)
        return false;
    d->takeRow(result.get(), &makeCurrent());
    return true;
}

bool ServerRecordSource::updateRow(qint64 id, const QStringList &keys, const QVariantHash &given, bool *gone)
{
    QStringList sets;
    for (int i = 0; i < keys.size(); ++i)
        sets.append(QStringLiteral("%1 = $%2").arg(quotedIdentifier(keys.at(i))).arg(i + 1));
    // The id is the last parameter: keys {a, b} give SET a = $1, b = $2 WHERE id = $3.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE id = $%3 RETURNING %4")
                            .arg(quotedIdentifier(d->table), sets.join(QStringLiteral(", ")))
                            .arg(keys.size() + 1)
                            .arg(d->selectList);
    QVariantList params = d->bound(keys, given);
    params.append(id);
    const ServerResult result = d->exec(sql, params);
    if (!result)
        return false;
    // Gone: deleted by another till meanwhile.
    *gone = ServerConnection::rowCount(result.get()) == 0;
    // Otherwise the row as stored now, with the other tills' changes to
    // other fields.
    if (!*gone)
        d->takeRow(result.get(), &makeCurrent());
    return true;
}

// removed is false when no row had that id, for example because another till deleted it; that is
// not an error.
bool ServerRecordSource::deleteRow(qint64 id, bool *removed)
{
    const ServerResult result = d->exec(d->removeSql, {id});
    if (!result)
        return false;
    *removed = ServerConnection::changedRows(result.get()) > 0;
    return true;
}
