#pragma once

// Copies of the database file: the daily backup the card window makes when
// it is left, and the copies and restores of the administration command.
//
// Every copy goes through SQLite's online backup interface, so it is
// consistent even while the program (or a second copy of it) has the file
// open and writes: a write waits for the copy, or the copy starts over
// after it. A copy is written into a hidden temporary file beside its name,
// synced, and only then linked in under the name: it appears whole or not
// at all, and an existing file is never overwritten.
//
// Qt Core and SQLite only: the windows and the command line share it.

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// How far a copy has come, in pages of the database: called after each step.
using CopyProgress = std::function<void(qint64 done, qint64 total)>;

// The folder of the backups, beside the database: "backups".
QString backupFolderName();

// The daily backup's file name for a day: "toludatayinba-YYYYMMDD.mdb".
QString dailyBackupFileName(const QDate &day);

// How many daily backups are kept.
constexpr int keptDailyBackups = 30;

// Copies the database at source into a new file at target. The source is
// only read. On failure, reason says why in Chinese (the reason alone,
// without naming either file), and nothing is left at target.
bool copyDatabase(
    const QString &source, const QString &target, QString *reason, const CopyProgress &progress = {});

// Puts the contents of the database at source into the database at live,
// through the online backup interface into the live file: one transaction
// of the live file's own journal, so a program that has it open waits for
// it and then sees the new contents, never half of them, and a failure (or
// a power cut) leaves the old contents. The source is only read. On failure
// reason says why in Chinese.
bool restoreDatabase(const QString &source, const QString &live, QString *reason);

// Deletes the oldest daily backups in folder beyond the newest keep (by the
// date in the name), and the hidden temporary files that a copy cut off
// (the program killed) left behind. Touches nothing else: no file of another
// name, no folder, no link, no temporary file that a copy is still writing.
// keepAlso is never deleted. Returns the names deleted.
QStringList pruneDailyBackups(const QString &folder, int keep, const QString &keepAlso = {});

// The daily backup of the database at database, made when the card window
// is left.
struct DailyBackup {
    enum Outcome {
        Made, // today's backup was written (path), older ones beyond 30 deleted
        AlreadyMade, // today's backup is there already: at most one a day
        NoCards, // the card table is empty (or the file has none): nothing worth keeping
        Failed, // reason says why in Chinese; the database is untouched
    };
    Outcome outcome = Failed;
    QString path; // today's backup
    QString reason;

    // The message for the user after a failure, in Chinese, naming the
    // folder and the reason.
    QString message() const;
};

DailyBackup makeDailyBackup(const QString &database, const QDate &today);
