#pragma once

// The conversion of an old card file as one call, for the command line: a
// technician moving several shops converts each shop's old file into a new
// database file of its own. The old file is only read.

#include "legacy/LegacyConversion.h"

#include <QString>

#include <functional>

// The reader program's file name ("tolu-legacy-reader", with ".exe" on
// Windows). It is installed beside the program and found there.
QString legacyReaderFileName();

// Converts the old file at oldPath into a new database at newPath, which
// must not exist (an existing file is never overwritten: TargetExists).
// reader is the path of tolu-legacy-reader. Waits until the conversion is
// done, running an event loop of its own; progress, if given, is called as
// cards are converted. The new file appears whole, checked and synced, or
// not at all.
LegacyResult convertLegacyFile(const QString &oldPath, const QString &newPath, const QString &reader,
    const std::function<void(qint64 cards, qint64 total)> &progress = {});
