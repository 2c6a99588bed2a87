#pragma once

// The program's data files and how they are written: Qt Core only, so that
// the windows and the command-line tools share it.

#include <QByteArray>
#include <QString>

// The file name of the database beside the program, and of the login picture.
inline QString databaseFileName() { return QStringLiteral("toludatayinba.mdb"); }
inline QString pictureFileName() { return QStringLiteral("bjt.jpg"); }

// The settings file beside the database that moves the cards to a database
// server (several tills on one card table):
//
//   [server]
//   connection=postgresql://till1@shop-server/tolu
//
// connection is a libpq connection string, a URL or key=value pairs. The
// password is never written here (nor anywhere else by the program): libpq
// reads it from ~/.pgpass or PGPASSWORD.
inline QString serverSettingsFileName() { return QStringLiteral("tolu-server.ini"); }

// The connection string that the settings file in folder names; empty when
// there is no such file or it names none.
QString serverSettingIn(const QString &folder);

// True when a regular file of that name exists. A directory or any other
// entry that is not a plain file counts as missing.
bool dataFileExists(const QString &path);

// Writes a new file whole, or not at all: the bytes go to a temporary file in
// the same folder, are flushed to disk, and only then is the file linked in
// under its name. An existing entry of that name is never overwritten, and a
// failure leaves nothing behind. On failure, reason says why in Chinese.
bool writeNewFile(const QString &path, const QByteArray &bytes, QString *reason);

// Removes what writeNewFile leaves behind when the program is killed or the
// machine stops in the middle of it: the hidden temporary files of the data
// files (".toludatayinba.mdb.XXXXXX", ".bjt.jpg.XXXXXX") in folder, and
// nothing else (no other name, no subfolder, no link). A temporary file
// that another copy of the program is still writing is locked by it and
// left alone. Returns how many were removed.
int removeStaleTemporaryFiles(const QString &folder);
