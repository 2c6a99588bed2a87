#pragma once

// The card database on a PostgreSQL server: whether a server holds our
// tables, setting up an empty one from the template (the same rows and
// default password as a new file), and copying a shop's database file to
// it. The tables are those of the file, plus an identity column "id" that
// keeps record order, with the same rules as CHECK constraints of the same
// names, and the card number's look-up index.

#include "data/RecordSet.h"

#include <QString>

#include <functional>

// What a server holds.
struct ServerState {
    enum Kind {
        Ready, // both tables, as the program makes them
        Empty, // neither table: may be set up
        Differs, // a table of that name that is not ours (error says how); left alone
        Failed, // no connection, or the server failed (error says why)
    };
    Kind kind = Failed;
    DataError error;
};

ServerState inspectServer(const QString &conninfo);

// The statements that make the two tables and the look-up index.
QString serverSchema();

// Sets up an empty server from the template: the tables, the login row with
// the default password's digest, and the sample cards, in one transaction.
// A server that another till set up meanwhile is left as it is and counts as
// done. Returns the failure, if any.
DataError provisionServer(const QString &conninfo);

// What copyFileToServer did: how many cards it copied, or why it copied
// nothing.
struct ServerCopyResult {
    bool ok = false;
    qint64 cards = 0;
    qint64 logins = 0;
    DataError error; // the failure, when !ok and it came from a database
    QString problem; // the failure otherwise (counts that differ, a server not empty), in Chinese

    // The Chinese message for the user: what was copied, or why nothing was.
    QString message() const;
};

// Copies the login rows and every card of the database file at file into
// the server that conninfo names, in record order, in one transaction, and
// checks that the server then holds as many rows as the file. The server
// must hold no cards of ours yet (the tables are made when missing); the
// file is only read. progress, when given, is told the cards copied so far
// and the total, now and then. Nothing is left on the server when it fails.
ServerCopyResult copyFileToServer(const QString &file, const QString &conninfo,
    const std::function<void(qint64 done, qint64 total)> &progress = {});
