/*
 * Gives tests access to a PostgreSQL server through plain libpq. testServerConninfo reads the
 * shared server's connection string from a state file. ScratchDatabase uses a short-lived
 * ServerPeer on that server to create a database of its own, and another to drop it later.
 * PrivateServer drives the test-server script on a state file kept in its own temporary folder.
 * ServerPeer runs parameterised statements and returns every cell as text.
 */
#include "TestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <libpq-fe.h>

#include <vector>

QString testServerConninfo()
{
#ifdef TOLU_TEST_SERVER_STATE
    QFile state(QStringLiteral(TOLU_TEST_SERVER_STATE));
    // trimmed() drops the line break at the end of the file.
    if (state.open(QIODevice::ReadOnly))
        return QString::fromUtf8(state.readAll()).trimmed();
#endif
    qWarning("no private server: run the tests through ctest, which starts one (scripts/test-server)");
    // Callers get an empty string; ScratchDatabase then stays invalid without touching any server.
    return {};
}

ScratchDatabase::ScratchDatabase(const QString &serverConninfo)
    : m_server(serverConninfo)
{
    if (m_server.isEmpty())
        return;
    static int counter = 0;
    // The application name, the process id and a per-process counter keep names apart, both across
    // test programs running at once and across scratch databases in one program, e.g.
    // "t_myapp_4242_2". The name is lowercased because PostgreSQL folds unquoted identifiers to
    // lower case, and it is spliced unquoted into the statements below.
    m_name = QStringLiteral("t_%1_%2_%3")
                 .arg(QCoreApplication::applicationName().toLower())
                 .arg(QCoreApplication::applicationPid())
                 .arg(++counter);
    ServerPeer admin(m_server);
    // Dropping first clears a leftover database of the same name. If either statement fails,
    // m_conninfo stays empty, so isValid() is false and the destructor drops nothing.
    if (!admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name))
        || !admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_name)))
        return;
    // The scratch database's connection string is the server's, with this database named in it.
    m_conninfo = m_server + QStringLiteral(" dbname=") + m_name;
}

ScratchDatabase::~ScratchDatabase()
{
    if (m_conninfo.isEmpty())
        return;
    ServerPeer admin(m_server);
    // WITH (FORCE) ends any sessions still connected to the database, which would otherwise make
    // the drop fail.
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}

PrivateServer::PrivateServer()
    : m_state(m_dir.filePath(QStringLiteral("state")))
{
    m_started = run(QStringLiteral("start"));
}

// The body runs before m_dir is destroyed, so the script can still find its state file while
// stopping the server.
PrivateServer::~PrivateServer() { run(QStringLiteral("stop")); }

QString PrivateServer::conninfo() const
{
    QFile file(m_state);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

bool PrivateServer::stop() { return run(QStringLiteral("kill")); }
bool PrivateServer::restart() { return run(QStringLiteral("resume")); }

bool PrivateServer::run(const QString &command)
{
    // Only an exit code of 0 counts as success; QProcess::execute returns negative values when the
    // script cannot start or crashes.
    return QProcess::execute(QStringLiteral(TOLU_TEST_SERVER_SCRIPT), {command, m_state}) == 0;
}

ServerPeer::ServerPeer(const QString &conninfo)
{
    const QByteArray info = conninfo.toUtf8()
        + " client_encoding=UTF8 connect_timeout=10 options='-c client_min_messages=warning'";
    m_conn = PQconnectdb(info.constData());
    // PQconnectdb returns a connection object even on failure, and that object still has to be
    // finished.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        qWarning("server peer: %s", PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

ServerPeer::~ServerPeer()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool ServerPeer::isValid() const { return m_conn != nullptr; }

QList<QVariantList> ServerPeer::query(const QString &sql, const QVariantList &binds, QString *error)
{
    QList<QVariantList> rows;
    if (!m_conn) {
        if (error)
            *error = QStringLiteral("no connection");
        return rows;
    }
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    // Reserving the space up front means the vector never grows while values holds pointers into
    // its texts.
    texts.reserve(binds.size());
    for (const QVariant &bind : binds) {
        texts.push_back(bind.toString().toUtf8());
        // A null pointer is how libpq receives SQL Null. The parameters carry no stated types, so
        // the server infers them, and results come back as text.
        values.push_back(bind.isValid() ? texts.back().constData() : nullptr);
    }
    PGresult *result = PQexecParams(
        m_conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    // Without an error pointer, a failure is only reported as a warning. A failed result has no
    // rows, so the loop below adds none.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        if (error)
            *error = QString::fromUtf8(PQresultErrorMessage(result));
        else
            qWarning("server peer: %s: %s", qPrintable(sql), PQresultErrorMessage(result));
    }
    for (int r = 0; r < PQntuples(result); ++r) {
        QVariantList row;
        for (int c = 0; c < PQnfields(result); ++c)
            row.append(PQgetisnull(result, r, c) ? QVariant()
                                                 : QVariant(QString::fromUtf8(PQgetvalue(result, r, c))));
        rows.append(row);
    }
    PQclear(result);
    return rows;
}

QVariant ServerPeer::value(const QString &sql, const QVariantList &binds)
{
    const QList<QVariantList> rows = query(sql, binds);
    // No rows, or a first row with no columns, gives an invalid QVariant.
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

bool ServerPeer::exec(const QString &sql, const QVariantList &binds)
{
    QString error;
    query(sql, binds, &error);
    if (!error.isEmpty())
        qWarning("server peer: %s: %s", qPrintable(sql), qPrintable(error));
    return error.isEmpty();
}

QList<QVariantList> ServerPeer::cards()
{
    return query(QStringLiteral("SELECT 积分卡号, 用户名, 开卡日期, 备注, 当前积分 FROM hm ORDER BY id"));
}

bool ServerPeer::replaceCards(const QList<QStringList> &rows)
{
    // The whole replacement runs in one transaction, so a failed insert is rolled back and the old
    // rows stay.
    if (!exec(QStringLiteral("BEGIN")) || !exec(QStringLiteral("DELETE FROM hm")))
        return false;
    for (const QStringList &row : rows) {
        QVariantList binds;
        for (const QString &cell : row)
            binds.append(cell);
        if (!exec(QStringLiteral("INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) VALUES ($1, "
                                 "$2, $3, $4, $5)"),
                binds)) {
            exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    return exec(QStringLiteral("COMMIT"));
}

bool ServerPeer::setCards(const QStringList &numbers)
{
    QList<QStringList> rows;
    for (int i = 0; i < numbers.size(); ++i) {
        // The same numbering as Peer::setCards, so tests can use either peer with the same
        // expected rows.
        const QString n = QString::number(i + 1);
        rows.append({numbers.at(i), QStringLiteral("n") + n, QStringLiteral("d") + n, QStringLiteral("r") + n,
            QStringLiteral("b") + n});
    }
    return replaceCards(rows);
}
