#pragma once

// The database file of a fresh installation, carried inside the program as
// resource 101 of type "custom" (":/custom/101"): the schema, the login row
// with the default password's digest, and the four sample cards. It is
// generated at build time from resources/template.sql.

#include <QByteArray>
#include <QString>

// The resource's path.
inline QString templateDatabaseResource() { return QStringLiteral(":/custom/101"); }

// The template's bytes, to be written out unchanged as the database file.
// Empty only if the resource is missing from the build.
QByteArray templateDatabase();
