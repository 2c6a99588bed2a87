#pragma once

// One connection to a PostgreSQL server through libpq, as the server record
// source and the server's set-up use it: connecting with time limits,
// statements with bound text values, prepared once per connection, and every
// failure turned into a DataError with a Chinese message.
//
// Nothing waits without end. Connecting gives up after connectTimeoutS
// seconds; the server ends a statement that runs longer than
// statementTimeoutMs; and the program itself stops waiting for an answer
// after replyTimeoutS seconds (a server that stopped answering, or a network
// that silently dropped the connection, as a Unix socket or a cut cable
// gives no keep-alive answer in time): the connection is then dropped and
// the next statement connects afresh. TCP connections also send keep-alives
// and give up unacknowledged data after tcp_user_timeout. The connection
// string may set connect_timeout and the keep-alive settings otherwise.
//
// The password is never part of what the program writes anywhere: libpq
// takes it from the connection string as given, ~/.pgpass or PGPASSWORD.

#include "data/RecordSet.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <memory>

struct pg_conn;
struct pg_result;

struct ServerResultDeleter {
    void operator()(pg_result *result) const;
};
// A statement's result; null when it failed (the connection's error() says why).
using ServerResult = std::unique_ptr<pg_result, ServerResultDeleter>;

class ServerConnection {
public:
    static constexpr int connectTimeoutS = 5;
    static constexpr int statementTimeoutMs = 10000;
    static constexpr int replyTimeoutS = 15;

    ServerConnection();
    ~ServerConnection();
    ServerConnection(const ServerConnection &) = delete;
    ServerConnection &operator=(const ServerConnection &) = delete;

    // Connects to the server that conninfo names (a libpq URL,
    // postgresql://..., or key=value pairs). False with error() set:
    // ServerUnreachable or LoginRefused.
    bool connect(const QString &conninfo);
    void disconnect();
    bool isConnected() const;

    // Connects again when the connection broke since the last statement;
    // the statements prepared on the old connection are prepared again on
    // first use.
    bool ensureConnected();

    // Runs sql with the parameters bound as text ($1, $2, ...; a QString as
    // its UTF-8 text, a null QVariant as Null). A statement that the program
    // runs again and again is prepared once per connection (prepared = true).
    ServerResult exec(const QString &sql, const QVariantList &params = {}, bool prepared = false);

    // Rows changed by the last write of result.
    static qint64 changedRows(pg_result *result);
    static int rowCount(pg_result *result);
    // A cell as text, or a null QVariant for Null.
    static QVariant cell(pg_result *result, int row, int column);

    // The longest wait for an answer, replyTimeoutS seconds unless a test
    // sets a shorter one.
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }

    const DataError &error() const { return m_error; }
    // The server's name in messages: its host (or "本机" for a local socket)
    // and the database.
    QString displayName() const { return m_name; }
    // The table named in messages about it.
    void setTable(const QString &table) { m_table = table; }

    // Records failure (naming the server and the table) and returns false.
    bool fail(DataError failure);
    // Records what a failed statement's result means (or, without one, a
    // connection that can take no statement) and returns false.
    bool failFromResult(pg_result *result);

    // The raw connection, for the benchmarks and tests that compare with it.
    pg_conn *handle() const { return m_conn; }

private:
    bool waitForResult(ServerResult *last);
    bool afterConnect();

    pg_conn *m_conn = nullptr;
    QString m_conninfo;
    QString m_name;
    QString m_table;
    QHash<QString, QByteArray> m_prepared; // statement text -> its name on this connection
    DataError m_error;
    int m_replyTimeoutMs = replyTimeoutS * 1000;
};

// The name of the server that conninfo names, for messages, without
// connecting: its host (or "本机" for a local socket) and the database.
QString serverDisplayName(const QString &conninfo);

// Quotes a table or column name for a statement.
QString quotedIdentifier(const QString &identifier);
