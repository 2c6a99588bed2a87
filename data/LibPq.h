#pragma once

// The PostgreSQL client library (libpq), loaded when a server is first
// used rather than with the program: nearly every shop keeps its cards in
// the file, and loading libpq with the libraries it needs (TLS, Kerberos,
// LDAP) would lengthen every start. The server code calls libpq through
// the table of functions that libPq() returns.

#include <libpq-fe.h>

#include <QString>

struct LibPq {
    decltype(&::PQclear) PQclear;
    decltype(&::PQcmdTuples) PQcmdTuples;
    decltype(&::PQconnectdbParams) PQconnectdbParams;
    decltype(&::PQconnectionNeedsPassword) PQconnectionNeedsPassword;
    decltype(&::PQconnectionUsedPassword) PQconnectionUsedPassword;
    decltype(&::PQconninfoFree) PQconninfoFree;
    decltype(&::PQconninfoParse) PQconninfoParse;
    decltype(&::PQconsumeInput) PQconsumeInput;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQexec) PQexec;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQisBusy) PQisBusy;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQputCopyData) PQputCopyData;
    decltype(&::PQputCopyEnd) PQputCopyEnd;
    decltype(&::PQresultErrorField) PQresultErrorField;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQsendPrepare) PQsendPrepare;
    decltype(&::PQsendQueryParams) PQsendQueryParams;
    decltype(&::PQsendQueryPrepared) PQsendQueryPrepared;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQsocket) PQsocket;
    decltype(&::PQstatus) PQstatus;
};

// libpq's functions, loaded on the first call (from any thread; once), or
// null when the library or one of its functions cannot be found;
// libPqProblem() then says why, in Chinese, for the user.
const LibPq *libPq();
QString libPqProblem();

// The loaded table, for code that runs only once libPq() gave one (a
// connection or a result exists).
inline const LibPq &pq() { return *libPq(); }

// The library file that libPq() loads, libpq.so.5 unless a test names
// another before the first call (to see the program without libpq).
void setLibPqFileName(const char *fileName);
