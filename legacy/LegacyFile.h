#pragma once

// The old card files on disk: telling them apart from ours, and putting a
// converted file in place, whole or not at all.
//
// Qt Core only, for the program and the command line alike.

#include <QString>

enum class LegacyFormat {
    None, // not an old-format file (ours, another format, unreadable)
    Jet3, // Access 97: what the shops' files are
    Jet4, // Access 2000-2003: libmdb reads it as well
};

// Looks at the header only: the signature "Standard Jet DB" at offset 4 and
// the version byte at offset 0x14 (0: Jet 3, 1: Jet 4).
LegacyFormat legacyFormatOf(const QString &path);

// The name the old file is kept under beside the converted one:
// "toludatayinba-旧格式.mdb" for "toludatayinba.mdb", or, when a file of that
// name already exists, "toludatayinba-旧格式(2).mdb" and so on, so that an
// existing file is never overwritten. A name that is already a second link
// to the old file itself (left by a switch that was cut off) is used again.
QString keptNameFor(const QString &path);

// Puts the converted database (converted, a finished file in the same
// folder) in the place of the old file at path, keeping the old file under
// keptNameFor(path); on success keptPath holds the name used.
//
// The old file first gets its kept name as a second link, and then the
// converted file replaces the old name in one atomic rename, each step
// synced to disk with its folder. So whenever the process or the machine
// stops, path names either the old file or the converted one, and the old
// file's content is never lost. On failure nothing has changed and reason
// says why (in Chinese); converted is left for the caller to remove.
bool replaceWithConverted(const QString &path, const QString &converted, QString *keptPath, QString *reason);

// Links the converted file in under target, which must not exist (it is
// never overwritten), and removes the converted file's temporary name.
bool publishConverted(const QString &converted, const QString &target, QString *reason);

// Flushes a file's content to disk (false with reason on failure).
bool syncFile(const QString &path, QString *reason);
