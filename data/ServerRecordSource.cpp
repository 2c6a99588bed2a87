#include "data/ServerRecordSource.h"

#include "data/ServerConnection.h"

#include "data/LibPq.h"

namespace {

enum class Pos { Row, Gap, BeforeFirst, PastLast, Empty };

QString idColumn() { return QStringLiteral("id"); }

} // namespace

struct ServerRecordSource::Private {
    ServerConnection conn;
    bool open = false;
    QString table;
    QStringList columns; // without id
    QString selectList; // id and every column
    QString firstSql, lastSql, nextSql, previousSql, byIdSql, removeSql;

    Pos pos = Pos::Empty;
    qint64 id = 0;
    QVariantList values;
    DataError error;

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
        ServerResult result = conn.exec(sql, params, true);
        if (!result && read && conn.error().kind == DataError::ConnectionLost)
            result = conn.exec(sql, params, true);
        if (!result)
            error = conn.error();
        return result;
    }

    // Takes the one row of result, if any, as the position's row.
    void takeRow(pg_result *result)
    {
        id = ServerConnection::cell(result, 0, 0).toLongLong();
        values.clear();
        values.reserve(columns.size());
        for (int i = 1; i <= columns.size(); ++i)
            values.append(ServerConnection::cell(result, 0, i));
    }

    bool fetchRow(const QString &sql, const QVariantList &params, bool *found)
    {
        *found = false;
        const ServerResult result = exec(sql, params, true);
        if (!result)
            return false;
        if (ServerConnection::rowCount(result.get()) > 0) {
            *found = true;
            takeRow(result.get());
        }
        return true;
    }

    bool moveBy(const QString &sql, const QVariantList &params, Pos whenNone)
    {
        error.kind = DataError::None;
        bool found = false;
        if (!fetchRow(sql, params, &found))
            return false;
        if (found) {
            pos = Pos::Row;
            return true;
        }
        if (whenNone != Pos::Empty) {
            const qint64 keptId = id;
            const QVariantList keptValues = values;
            if (!fetchRow(firstSql, {}, &found)) {
                id = keptId;
                values = keptValues;
                return false;
            }
            pos = found ? whenNone : Pos::Empty;
            id = keptId;
        } else {
            pos = Pos::Empty;
        }
        values.clear();
        return true;
    }

    // The columns written, in table order; only text (or Null) is stored,
    // and never a NUL character, which the server's text cannot hold.
    bool keysOf(const QVariantHash &given, QStringList *keys)
    {
        for (auto it = given.cbegin(); it != given.cend(); ++it) {
            if (!columns.contains(it.key()))
                return fail({.kind = DataError::MissingColumn, .column = it.key()});
            const int type = it.value().metaType().id();
            const bool isNull = !it.value().isValid() || it.value().isNull();
            const bool text = type == QMetaType::QString && !it.value().toString().contains(QChar(0));
            if (!isNull && !text)
                return fail({.kind = DataError::Refused, .column = it.key(), .rule = QStringLiteral("type")});
        }
        for (const QString &column : columns)
            if (given.contains(column))
                keys->append(column);
        return true;
    }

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
        return QStringLiteral(
            "SELECT %1 FROM %2 WHERE lower(%3 COLLATE \"C\") = lower($1::text COLLATE \"C\") "
            "ORDER BY id LIMIT 1")
            .arg(selectList, quotedIdentifier(table), quotedIdentifier(column));
    }
};

ServerRecordSource::ServerRecordSource()
    : d(std::make_unique<Private>())
{
}

ServerRecordSource::~ServerRecordSource() { close(); }

ServerConnection &ServerRecordSource::connection() { return d->conn; }

bool ServerRecordSource::open(
    const QString &conninfo, const QString &table, const QStringList &requiredColumns)
{
    close();
    d->error = DataError();
    if (conninfo.isEmpty())
        return false;
    d->table = table;
    d->conn.setTable(table);
    if (!d->conn.connect(conninfo))
        return d->failed();
    const ServerResult columns
        = d->conn.exec(QStringLiteral("SELECT a.attname, a.attidentity "
                                      "FROM pg_attribute a "
                                      "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 "
                                      "AND NOT a.attisdropped ORDER BY a.attnum"),
            {quotedIdentifier(table)});
    if (!columns) {
        d->failed();
        d->conn.disconnect();
        return false;
    }
    bool identity = false;
    for (int i = 0; i < ServerConnection::rowCount(columns.get()); ++i) {
        const QString name = ServerConnection::cell(columns.get(), i, 0).toString();
        if (name == idColumn())
            identity = !ServerConnection::cell(columns.get(), i, 1).toString().isEmpty();
        else
            d->columns.append(name);
    }
    bool ok = true;
    if (ServerConnection::rowCount(columns.get()) == 0)
        ok = d->fail({.kind = DataError::MissingTable});
    else if (!identity)
        ok = d->fail({.kind = DataError::TableDiffers, .detail = QStringLiteral(u"没有自动编号的字段 id")});
    for (const QString &column : requiredColumns)
        if (ok && !d->columns.contains(column))
            ok = d->fail({.kind = DataError::MissingColumn, .column = column});
    if (!ok) {
        const DataError failure = d->error;
        close();
        d->error = failure;
        return false;
    }
    QStringList select{idColumn()};
    for (const QString &column : std::as_const(d->columns))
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
    if (!moveFirst()) {
        const DataError failure = d->error;
        close();
        d->error = failure;
        return false;
    }
    return true;
}

void ServerRecordSource::close()
{
    d->conn.disconnect();
    d->open = false;
    d->table.clear();
    d->columns.clear();
    d->selectList.clear();
    d->pos = Pos::Empty;
    d->id = 0;
    d->values.clear();
}

bool ServerRecordSource::isOpen() const { return d->open; }
const DataError &ServerRecordSource::error() const { return d->error; }

bool ServerRecordSource::moveFirst() { return !d->open || d->moveBy(d->firstSql, {}, Pos::Empty); }

bool ServerRecordSource::moveLast() { return !d->open || d->moveBy(d->lastSql, {}, Pos::Empty); }

bool ServerRecordSource::moveNext()
{
    if (!d->open)
        return true;
    switch (d->pos) {
    case Pos::Empty:
    case Pos::PastLast: return true;
    case Pos::BeforeFirst: return d->moveBy(d->firstSql, {}, Pos::PastLast);
    case Pos::Row:
    case Pos::Gap: return d->moveBy(d->nextSql, {d->id}, Pos::PastLast);
    }
    return true;
}

bool ServerRecordSource::movePrevious()
{
    if (!d->open)
        return true;
    switch (d->pos) {
    case Pos::Empty:
    case Pos::BeforeFirst: return true;
    case Pos::PastLast: return d->moveBy(d->lastSql, {}, Pos::BeforeFirst);
    case Pos::Row:
    case Pos::Gap: return d->moveBy(d->previousSql, {d->id}, Pos::BeforeFirst);
    }
    return true;
}

bool ServerRecordSource::atBOF() const { return d->pos == Pos::BeforeFirst || d->pos == Pos::Empty; }
bool ServerRecordSource::atEOF() const { return d->pos == Pos::PastLast || d->pos == Pos::Empty; }
bool ServerRecordSource::hasCurrentRow() const { return d->pos == Pos::Row; }

QVariant ServerRecordSource::value(const QString &column) const
{
    const qsizetype index = d->columns.indexOf(column);
    if (d->pos != Pos::Row || index < 0 || index >= d->values.size())
        return {};
    return d->values.at(index);
}

QVariantList ServerRecordSource::values() const { return d->pos == Pos::Row ? d->values : QVariantList(); }

bool ServerRecordSource::findFirst(const QString &column, const QString &value, bool *found)
{
    *found = false;
    if (!d->open)
        return true;
    d->error.kind = DataError::None;
    if (!d->columns.contains(column))
        return d->fail({.kind = DataError::MissingColumn, .column = column});
    if (value.contains(QChar(0)))
        return true; // no stored text holds one
    const qint64 keptId = d->id;
    const QVariantList keptValues = d->values;
    if (!d->fetchRow(d->findSql(column), {value}, found))
        return false;
    if (*found) {
        d->pos = Pos::Row;
    } else {
        d->id = keptId;
        d->values = keptValues;
    }
    return true;
}

QStringList ServerRecordSource::findPlan(const QString &column)
{
    QStringList plan;
    if (!d->open || !d->columns.contains(column))
        return plan;
    const ServerResult result
        = d->conn.exec(QStringLiteral("EXPLAIN ") + d->findSql(column), {QStringLiteral("x")}, false);
    if (!result)
        return plan;
    for (int i = 0; i < ServerConnection::rowCount(result.get()); ++i)
        plan.append(ServerConnection::cell(result.get(), i, 0).toString());
    return plan;
}

bool ServerRecordSource::insert(const QVariantHash &given)
{
    if (!d->open)
        return true;
    d->error.kind = DataError::None;
    QStringList keys;
    if (!d->keysOf(given, &keys))
        return false;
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
    d->takeRow(result.get());
    d->pos = Pos::Row;
    return true;
}

bool ServerRecordSource::update(const QVariantHash &given)
{
    if (!d->open)
        return true;
    d->error.kind = DataError::None;
    if (d->pos != Pos::Row)
        return d->fail({.kind = DataError::NoCurrentRow});
    QStringList keys;
    if (!d->keysOf(given, &keys))
        return false;
    if (keys.isEmpty())
        return true;
    QStringList sets;
    for (int i = 0; i < keys.size(); ++i)
        sets.append(QStringLiteral("%1 = $%2").arg(quotedIdentifier(keys.at(i))).arg(i + 1));
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE id = $%3 RETURNING %4")
                            .arg(quotedIdentifier(d->table), sets.join(QStringLiteral(", ")))
                            .arg(keys.size() + 1)
                            .arg(d->selectList);
    QVariantList params = d->bound(keys, given);
    params.append(d->id);
    const ServerResult result = d->exec(sql, params);
    if (!result)
        return false;
    if (ServerConnection::rowCount(result.get()) == 0) {
        // Deleted by another till meanwhile: stand in its gap.
        d->pos = Pos::Gap;
        d->values.clear();
        return d->fail({.kind = DataError::RowGone});
    }
    // The row as stored now, with the other tills' changes to other fields.
    d->takeRow(result.get());
    return true;
}

bool ServerRecordSource::deleteCurrent()
{
    if (!d->open)
        return true;
    d->error.kind = DataError::None;
    if (d->pos != Pos::Row)
        return d->fail({.kind = DataError::NoCurrentRow});
    const ServerResult result = d->exec(d->removeSql, {d->id});
    if (!result)
        return false;
    d->pos = Pos::Gap;
    d->values.clear();
    return ServerConnection::changedRows(result.get()) > 0 || d->fail({.kind = DataError::RowGone});
}

bool ServerRecordSource::reload()
{
    if (!d->open || d->pos != Pos::Row)
        return true;
    d->error.kind = DataError::None;
    bool found = false;
    if (!d->fetchRow(d->byIdSql, {d->id}, &found))
        return false;
    if (!found) {
        d->pos = Pos::Gap;
        d->values.clear();
    }
    return true;
}
