#pragma once

// The tests' way to the private PostgreSQL server that ctest starts before
// them (scripts/test-server): a database of the test's own on it, and a
// second connection (plain libpq, not the record source) that reads and
// changes the tables behind the program's back, as another till would.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

struct pg_conn;

// The private server's connection string (its superuser, database
// "postgres"); empty, with a warning, when no server was started.
QString testServerConninfo();

// A database of its own on the private server, made empty on construction
// and dropped on destruction, so that tests running at once do not meet.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString &serverConninfo = testServerConninfo());
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    bool isValid() const { return !m_conninfo.isEmpty(); }
    // The connection string of this database.
    QString conninfo() const { return m_conninfo; }

private:
    QString m_server;
    QString m_name;
    QString m_conninfo;
};

// A private server of a test's own, started on construction and removed on
// destruction, which the test may stop and start again without disturbing
// the tests that share the common one.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool started() const { return m_started; }
    QString conninfo() const;
    // Stops the server at once, as a crash or a pulled cable would end it.
    bool stop();
    // Starts it again on the same folder.
    bool restart();

private:
    bool run(const QString &command);
    QTemporaryDir m_dir;
    QString m_state;
    bool m_started = false;
};

// An independent connection to a database on the server.
class ServerPeer {
public:
    explicit ServerPeer(const QString &conninfo);
    ~ServerPeer();
    ServerPeer(const ServerPeer &) = delete;
    ServerPeer &operator=(const ServerPeer &) = delete;

    bool isValid() const;

    // Runs one statement with bound text values ($1, ...; an invalid QVariant
    // as Null) and returns its rows, each cell text or an invalid QVariant
    // for Null; error receives the server's message when it fails.
    QList<QVariantList> query(const QString &sql, const QVariantList &binds = {}, QString *error = nullptr);
    QVariant value(const QString &sql, const QVariantList &binds = {});
    bool exec(const QString &sql, const QVariantList &binds = {});

    // The card table's rows in record order, the five columns.
    QList<QVariantList> cards();
    // Replaces the card table's rows by these (five columns each), numbered
    // afresh in this order.
    bool replaceCards(const QList<QStringList> &rows);
    // As Peer::setCards: card numbers, the other columns "n<i>", "d<i>", ...
    bool setCards(const QStringList &numbers);

private:
    pg_conn *m_conn = nullptr;
};
