#pragma once

#include <QByteArray>
#include <QString>

// Writes a new file whole, or not at all: the bytes go to a temporary file in
// the same folder, are flushed to disk, and only then is the file linked in
// under its name. An existing entry of that name is never overwritten, and a
// failure leaves nothing behind. On failure, reason says why in Chinese.
bool writeNewFile(const QString &path, const QByteArray &bytes, QString *reason);

// An embedded data file by its number (101 the database template, 102 the
// login picture); empty when the program carries no such resource.
QByteArray customResource(int id);
