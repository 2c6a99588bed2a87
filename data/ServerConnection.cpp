/*
 * Connects to a PostgreSQL server through the libpq library, runs statements on it, and turns each
 * failure into a DataError that the program can show. connect() stores the connection string and a
 * display name. ensureConnected() opens the connection with the program's time limits, or reopens
 * it after a drop. exec() sends a statement, either plain or as a named prepared statement kept
 * per SQL text, and then waitForResult() polls the socket until the answer is complete or the
 * reply deadline passes. failFromResult() maps the server's SQLSTATE codes to kinds of error. A
 * lost connection or a timeout drops the connection and empties the prepared-statement cache, so
 * the next exec() connects and prepares again.
 */
#include "data/ServerConnection.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include "data/LibPq.h"

#include <poll.h>

#include <vector>

// Frees a result through the loaded library's PQclear, since the memory belongs to libpq.
void ServerResultDeleter::operator()(pg_result *result) const { pq().PQclear(result); }

// Doubles each embedded double quote, so my"tab becomes "my""tab" and the name cannot end the
// quoting early.
QString quotedIdentifier(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Builds the "host/database" name shown for a server. PGHOST, PGDATABASE and PGUSER give defaults,
// and whatever the string sets overrides them. libpq's own parser reads the string when the
// library is loaded; otherwise a rough reading of the URL or key=value form is used.
QString serverDisplayName(const QString &conninfo)
{
    QString host = qEnvironmentVariable("PGHOST");
    QString database = qEnvironmentVariable("PGDATABASE");
    QString user = qEnvironmentVariable("PGUSER");
    char *error = nullptr;
    const LibPq *libpq = libPq();
    if (PQconninfoOption *options
        = libpq ? libpq->PQconninfoParse(conninfo.toUtf8().constData(), &error) : nullptr) {
        for (PQconninfoOption *o = options; o->keyword; ++o) {
            // An option the string leaves unset has a null or empty value and keeps the
            // environment's default.
            if (!o->val || !*o->val)
                continue;
            const QString value = QString::fromUtf8(o->val);
            if (qstrcmp(o->keyword, "host") == 0)
                host = value;
            else if (qstrcmp(o->keyword, "dbname") == 0)
                database = value;
            else if (qstrcmp(o->keyword, "user") == 0)
                user = value;
        }
        libpq->PQconninfoFree(options);
    } else if (!libpq) {
        // Without libpq to read it, the two forms' host, database and user.
        const auto take = [&](const QString &keyword, const QString &value) {
            // An empty part, such as a URL with no user name, keeps the earlier value.
            if (value.isEmpty())
                return;
            if (keyword == QLatin1String("host"))
                host = value;
            else if (keyword == QLatin1String("dbname"))
                database = value;
            else if (keyword == QLatin1String("user"))
                user = value;
        };
        if (conninfo.startsWith(QLatin1String("postgresql://"))
            || conninfo.startsWith(QLatin1String("postgres://"))) {
            const QUrl url(conninfo);
            take(QStringLiteral("host"), url.host());
            take(QStringLiteral("dbname"), url.path().mid(1));
            take(QStringLiteral("user"), url.userName());
        } else {
            // Matches key = value pairs, where the value is either bare up to whitespace or
            // single-quoted with backslash escapes: "host=h user='x y'" gives host h and user x y.
            static const QRegularExpression pair(QStringLiteral(R"((\w+)\s*=\s*('(?:[^'\\]|\\.)*'|\S+))"));
            for (auto it = pair.globalMatch(conninfo); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                QString value = m.captured(2);
                // Strips the outer quotes and turns \' into ', so 'it\'s' becomes it's.
                if (value.startsWith(QLatin1Char('\'')))
                    value
                        = value.mid(1, value.size() - 2).replace(QStringLiteral("\\'"), QStringLiteral("'"));
                take(m.captured(1), value);
            }
        }
    }
    // Only a failed PQconninfoParse sets error, so libpq is loaded whenever this frees it.
    if (error)
        libpq->PQfreemem(error);
    // A host that is a folder is a Unix socket on this computer.
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        host = QStringLiteral(u"本机");
    // libpq's default database is the user's name, so the name shows that too.
    if (database.isEmpty())
        database = user;
    // Host h with database cards gives "h/cards"; with neither database nor user it is just the
    // host.
    return database.isEmpty() ? host : host + QLatin1Char('/') + database;
}

ServerConnection::ServerConnection() = default;

ServerConnection::~ServerConnection() { disconnect(); }

// Stamps the failure with the server's name and, unless it names one, the current table, then
// stores it. It returns false so callers can write return fail(...).
bool ServerConnection::fail(DataError failure)
{
    failure.file = m_name;
    if (failure.table.isEmpty())
        failure.table = m_table;
    m_error = std::move(failure);
    return false;
}

// The name is set before connecting, so a failed connect already reports which server it was.
bool ServerConnection::connect(const QString &conninfo)
{
    disconnect();
    m_error = DataError();
    m_conninfo = conninfo;
    m_name = serverDisplayName(conninfo);
    return ensureConnected();
}

// Prepared statements exist only on the server side of one connection. Their names are forgotten
// with it, otherwise exec() would run names that a new connection does not know.
void ServerConnection::disconnect()
{
    if (m_conn)
        pq().PQfinish(m_conn);
    m_conn = nullptr;
    m_prepared.clear();
}

bool ServerConnection::isConnected() const { return m_conn && pq().PQstatus(m_conn) == CONNECTION_OK; }

// Called before every statement, so a dropped connection is reopened on the next use.
bool ServerConnection::ensureConnected()
{
    if (isConnected())
        return true;
    disconnect();
    if (!libPq())
        return fail({.kind = DataError::ServerUnreachable, .detail = libPqProblem()});
    const QByteArray conninfo = m_conninfo.toUtf8();
    const QByteArray connectTimeout = QByteArray::number(connectTimeoutS);
    const QByteArray options = "-c statement_timeout=" + QByteArray::number(statementTimeoutMs);
    // The program's time limits come first, so that the connection string
    // may set its own; the text encoding comes last: every text is UTF-8.
    const std::vector<const char *> keywords{"connect_timeout", "keepalives", "keepalives_idle",
        "keepalives_interval", "keepalives_count", "tcp_user_timeout", "options", "application_name",
        "dbname", "client_encoding", nullptr};
    // Keepalive probes start after 10 idle seconds, repeat every 5 seconds and give up after 3
    // tries, so a silent server is noticed in about 10 + 3×5 = 25 seconds. Unacknowledged data
    // fails after 15000 ms.
    const std::vector<const char *> values{connectTimeout.constData(), "1", "10", "5", "3", "15000",
        options.constData(), "tolu-cards", conninfo.constData(), "UTF8", nullptr};
    QElapsedTimer clock;
    clock.start();
    // The final 1 lets the dbname value be a whole connection string or URL; its settings replace
    // the keywords before it, and client_encoding after it still wins.
    m_conn = pq().PQconnectdbParams(keywords.data(), values.data(), 1);
    if (m_conn && pq().PQstatus(m_conn) == CONNECTION_OK) {
        // The server's notices (English, on standard error) are no news for
        // the user: what matters comes back as a statement's failure.
        pq().PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
        return true;
    }
    // The message is read before disconnect() frees the connection that owns it.
    const QString reason = m_conn ? QString::fromUtf8(pq().PQerrorMessage(m_conn)) : QString();
    const bool passwordRefused = m_conn
        && (pq().PQconnectionNeedsPassword(m_conn) || pq().PQconnectionUsedPassword(m_conn)
            || reason.contains(QLatin1String("authentication failed"))
            || reason.contains(QLatin1String("pg_hba.conf")));
    // A failure that took nearly the whole connect timeout (within 200 ms) is reported as no
    // answer: with a 5 s limit, anything from 4.8 s on.
    const bool timedOut = clock.elapsed() >= connectTimeoutS * 1000 - 200;
    disconnect();
    // The order matters: a refused login wins over a timeout, and both win over the guesses drawn
    // from the message text.
    if (passwordRefused)
        return fail({.kind = DataError::LoginRefused});
    if (timedOut)
        return fail({.kind = DataError::ServerUnreachable,
            .detail = QStringLiteral(u"服务器在 %1 秒内没有答复。").arg(connectTimeoutS)});
    if (reason.contains(QLatin1String("does not exist")))
        return fail({.kind = DataError::ServerUnreachable,
            .detail = QStringLiteral(u"服务器上没有这个数据库或者这个用户。")});
    if (reason.contains(QLatin1String("invalid")) || reason.contains(QLatin1String("missing")))
        return fail({.kind = DataError::ServerUnreachable,
            .detail
            = QStringLiteral(u"服务器的地址写得不对（应为 postgresql://主机/数据库 或 host=… dbname=…）。")});
    return fail({.kind = DataError::ServerUnreachable,
        .detail = QStringLiteral(u"服务器没有运行，或者地址不对，或者网络不通。")});
}

// Sends params as text parameters $1, $2 and so on, and returns the result. On failure it returns
// null with error() set. Only the error kind is reset first.
ServerResult ServerConnection::exec(const QString &sql, const QVariantList &params, bool prepared)
{
    m_error.kind = DataError::None;
    if (!ensureConnected())
        return nullptr;
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    // Reserving the full size keeps texts from reallocating while values holds pointers into its
    // elements.
    texts.reserve(params.size());
    for (const QVariant &param : params) {
        // A null or invalid QVariant is sent as SQL NULL, as a null pointer.
        if (param.isNull() || !param.isValid()) {
            texts.emplace_back();
            values.push_back(nullptr);
        } else {
            texts.push_back(param.toString().toUtf8());
            values.push_back(texts.back().constData());
        }
    }
    const int count = int(values.size());
    ServerResult result;
    if (prepared) {
        auto it = m_prepared.constFind(sql);
        if (it == m_prepared.cend()) {
            // Names run tolu_1, tolu_2 and so on per connection; the cache is cleared on
            // disconnect, so numbering restarts where no names exist yet.
            const QByteArray name = "tolu_" + QByteArray::number(m_prepared.size() + 1);
            if (!pq().PQsendPrepare(m_conn, name.constData(), sql.toUtf8().constData(), count, nullptr)
                || !waitForResult(&result))
                return nullptr;
            if (pq().PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
                failFromResult(result.get());
                return nullptr;
            }
            // A statement is cached only after the server accepts it, so a failed prepare is tried
            // again next time.
            it = m_prepared.insert(sql, name);
        }
        // No parameter types are given, so the server infers them; results come in text format.
        if (!pq().PQsendQueryPrepared(m_conn, it->constData(), count, values.data(), nullptr, nullptr, 0)) {
            failFromResult(nullptr);
            return nullptr;
        }
    } else if (!pq().PQsendQueryParams(
                   m_conn, sql.toUtf8().constData(), count, nullptr, values.data(), nullptr, nullptr, 0)) {
        failFromResult(nullptr);
        return nullptr;
    }
    if (!waitForResult(&result))
        return nullptr;
    const ExecStatusType status = pq().PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        failFromResult(result.get());
        return nullptr;
    }
    return result;
}

// Waits for every result of the statement sent, at most replyTimeoutS
// seconds, keeping the first failure (or else the last result). A server
// that does not answer in time is given up: the connection is dropped, so
// that whatever arrives later cannot be taken for the answer to another
// statement, and the next statement connects again.
bool ServerConnection::waitForResult(ServerResult *last)
{
    last->reset();
    const QDeadlineTimer deadline(m_replyTimeoutMs);
    for (;;) {
        // Reads only once the socket has something: the answer is not
        // there yet right after sending, and asking early costs a system
        // call per statement.
        while (!pq().PQisBusy(m_conn)) {
            PGresult *next = pq().PQgetResult(m_conn);
            // A null result means the statement is finished. It succeeds if any result was kept,
            // and is a lost connection if none came.
            if (!next)
                return *last != nullptr || failFromResult(nullptr);
            const ExecStatusType status = pq().PQresultStatus(next);
            const bool failed = status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
            // The kept result is replaced only while it is still a success, so after a success
            // then a fatal error the error stays, and a later result never hides it.
            if (!*last || failed || pq().PQresultStatus(last->get()) == PGRES_COMMAND_OK
                || pq().PQresultStatus(last->get()) == PGRES_TUPLES_OK)
                last->reset(next);
            else
                pq().PQclear(next);
        }
        const qint64 remaining = deadline.remainingTime();
        pollfd fd{pq().PQsocket(m_conn), POLLIN, 0};
        // poll returns 0 when the deadline passes with no data, and the connection is then
        // dropped.
        if (remaining <= 0 || ::poll(&fd, 1, int(remaining)) == 0) {
            disconnect();
            // The limit is in whole seconds, rounded up: 2500 ms gives 3.
            return fail({.kind = DataError::Timeout, .limit = (m_replyTimeoutMs + 999) / 1000});
        }
        // Reading fails when the socket is broken, which failFromResult(nullptr) reports as a lost
        // connection.
        if (!pq().PQconsumeInput(m_conn))
            return failFromResult(nullptr);
    }
}

// What a failed statement means for the user: a refused value names its
// field and rule (the server's CHECK constraints are named "<column>.<rule>",
// as in the file), a broken connection, a time limit, a table changed on
// the server meanwhile; anything else the server's error code. The server's
// own text is English and never shown.
bool ServerConnection::failFromResult(pg_result *result)
{
    // Without a result, or on a broken connection, the connection is dropped so the next statement
    // reconnects.
    if (!result || !m_conn || pq().PQstatus(m_conn) != CONNECTION_OK) {
        disconnect();
        return fail({.kind = DataError::ConnectionLost});
    }
    const QByteArray state
        = result ? QByteArray(pq().PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    // 23514 is a check violation.
    if (state == "23514") {
        const QString name = QString::fromUtf8(pq().PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME));
        const QString table = QString::fromUtf8(pq().PQresultErrorField(result, PG_DIAG_TABLE_NAME));
        // "title.length" gives column title and rule length. A name with no dot, or a leading one,
        // leaves the column empty and the rule as the whole name.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString column = dot > 0 ? name.left(dot) : QString();
        const QString rule = dot > 0 ? name.mid(dot + 1) : name;
        int limit = 0;
        // This look-up runs through exec() itself, which resets the error kind and may fail; the
        // fail() below sets the error in either case.
        if (rule == QLatin1String("length")) {
            // The limit as the server's own rule states it.
            const ServerResult definition
                = exec(QStringLiteral("SELECT pg_get_constraintdef(c.oid) "
                                      "FROM pg_constraint c "
                                      "WHERE c.conname = $1 AND c.conrelid = to_regclass($2)"),
                    {name, quotedIdentifier(table)});
            if (definition && rowCount(definition.get()) == 1) {
                // "CHECK ((length(title) <= 40))" gives 40; no match leaves the limit at 0.
                static const QRegularExpression length(QStringLiteral(R"(length\(.*\)\s*<=\s*(\d+))"));
                limit = length.match(cell(definition.get(), 0, 0).toString()).captured(1).toInt();
            }
        }
        return fail({.kind = DataError::Refused, .column = column, .rule = rule, .limit = limit});
    }
    // 57014 is a cancelled statement, here the statement_timeout set at connect.
    if (state == "57014")
        return fail({.kind = DataError::Timeout, .limit = statementTimeoutMs / 1000});
    // Class 57P is operator intervention, such as a server shutdown, and class 08 is a connection
    // exception; both end the connection.
    if (state.startsWith("57P") || state.startsWith("08")) {
        disconnect();
        return fail({.kind = DataError::ConnectionLost});
    }
    // A table or column gone, or the columns changed under a prepared
    // statement ("cached plan must not change result type").
    if (state == "42P01" || state == "42703" || state == "0A000" || state == "26000")
        return fail({.kind = DataError::TableChanged});
    // A serialization failure, a deadlock, or a lock not available: another session holds the row.
    if (state == "40001" || state == "40P01" || state == "55P03")
        return fail({.kind = DataError::ServerError,
            .detail = QStringLiteral(u"其他收银台正在修改同一条记录，请稍后再试。")});
    // 42501 is insufficient privilege, 25006 a read-only transaction, and class 53 insufficient
    // resources.
    if (state == "42501")
        return fail(
            {.kind = DataError::ServerError, .detail = QStringLiteral(u"这个用户没有修改这些表的权限。")});
    if (state == "25006")
        return fail({.kind = DataError::ServerError, .detail = QStringLiteral(u"服务器只允许读取。")});
    if (state.startsWith("53"))
        return fail(
            {.kind = DataError::ServerError, .detail = QStringLiteral(u"服务器的磁盘空间或内存不足。")});
    // Any other code is shown as it is, so the user can report it.
    return fail({.kind = DataError::ServerError,
        .detail = QStringLiteral(u"服务器报告错误（代码 %1）。").arg(QString::fromLatin1(state))});
}

// PQcmdTuples gives the count as text, which is empty for commands with no count; that reads as 0.
qint64 ServerConnection::changedRows(pg_result *result)
{
    return QByteArray(pq().PQcmdTuples(result)).toLongLong();
}

int ServerConnection::rowCount(pg_result *result) { return pq().PQntuples(result); }

// SQL NULL gives an invalid QVariant. Any other value is the text as sent, decoded as UTF-8 with
// its stated length.
QVariant ServerConnection::cell(pg_result *result, int row, int column)
{
    if (pq().PQgetisnull(result, row, column))
        return {};
    return QString::fromUtf8(pq().PQgetvalue(result, row, column), pq().PQgetlength(result, row, column));
}
