#pragma once

// Converting an old card file (Jet 3, the format of the program this one
// replaces) into a database of ours.
//
// The old file is read only through tolu-legacy-reader, started as a child
// process for each table (dl with column ma, then hm with its five
// columns), under a time limit: a reader that crashes, stops giving output
// for longer than the limit, or prints anything but its format is reported
// and its output not used. The rows are written, in the old file's record
// order, into a new database made from the program's template (schema and
// settings; the template's own rows are left out) in a temporary file
// beside the destination. When every row is in, the file is synced and
// checked through a connection of its own: integrity_check, the row counts,
// and every value read back equal to what was read from the old file.
//
// The old file is never written to. A row that the column rules refuse
// (more than 50 characters, an empty balance or password) is not dropped:
// the whole conversion fails, naming the table, the rows and the rule.
// Whatever goes wrong, or a cancel, the temporary file is removed.
//
// Everything runs on the caller's thread, driven by its event loop: the
// reader's output is taken as it arrives, so a window stays responsive and
// can show progress (finished() comes at the end). Qt Core and SQLite only.

#include "legacy/ReaderStream.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTimer;
struct sqlite3;
struct sqlite3_stmt;

// How a conversion ended, and the message that says so.
struct LegacyResult {
    enum Kind {
        Converted,
        Cancelled,
        NotLegacy, // the file is not an old-format file
        ReaderMissing, // the reader program cannot be started
        ReaderCrashed,
        ReaderHung, // no output for longer than the time limit
        ReaderGarbage, // output that does not follow the reader's format
        Damaged, // the reader (or the row count) says the old file is damaged
        MissingTable,
        MissingColumn,
        NotText, // a column of the old table holds something other than text
        Refused, // rows our column rules refuse
        WriteFailed, // the new file cannot be written
        CheckFailed, // the new file did not read back as written
        TargetExists, // the new file's name is taken (detail: the path)
        SwitchFailed, // the converted file could not be put in place (detail: why)
    };

    Kind kind = Converted;
    QString file; // the old file's name
    QString table;
    QString column;
    QString detail; // the system's reason, the reader's, or the refused rows
    qint64 cards = 0; // rows of hm converted
    qint64 logins = 0; // rows of dl converted

    bool ok() const { return kind == Converted; }
    // The message for the user, in Chinese, naming the reason.
    QString message() const;
};

class LegacyConversion : public QObject {
    Q_OBJECT
public:
    // oldPath: the old file; reader: the path of tolu-legacy-reader.
    LegacyConversion(QString oldPath, QString reader, QObject *parent = nullptr);
    ~LegacyConversion() override;

    // The longest the reader may go without printing anything.
    static constexpr int defaultSilenceLimitMs = 20000;
    void setSilenceLimit(int ms) { m_silenceLimitMs = ms; }

    // Starts converting into a new temporary file in folder. Returns at once;
    // finished() follows, also for a failure to start.
    void start(const QString &folder);
    // Stops: the reader is killed and the temporary file removed.
    void cancel();

    bool isRunning() const { return m_running; }
    const LegacyResult &result() const { return m_result; }
    // The converted file, checked and synced to disk, after a success; the
    // caller links it in (see LegacyFile.h) or removes it.
    QString convertedFile() const { return m_temporary; }

Q_SIGNALS:
    // Cards converted so far, of the number the old file's table holds.
    void progress(qint64 cards, qint64 total);
    void finished();

private:
    struct Step {
        QString table;
        QStringList columns;
    };

    void startStep();
    void readOutput();
    void readerFinished();
    bool takeRow(const ReaderRow &row);
    void fail(LegacyResult::Kind kind, const QString &detail = {});
    void finish();
    bool createTemporary(const QString &folder);
    bool checkConverted();
    void discardTemporary();
    bool lockTemporary(const QString &path);
    void releaseTemporaryLock();
    void stopReader();

    QString m_oldPath;
    QString m_reader;
    int m_silenceLimitMs = defaultSilenceLimitMs;
    bool m_running = false;
    LegacyResult m_result;
    QString m_temporary;
    // An open descriptor of the temporary file that holds a lock on it for
    // as long as this object lives, also after the file is linked in under
    // its final name: the clean-up of stale temporary files at another copy
    // of the program's start leaves a locked file alone. -1: none.
    int m_temporaryLock = -1;

    QList<Step> m_steps;
    int m_step = 0;
    QProcess *m_process = nullptr;
    QTimer *m_silence = nullptr;
    std::unique_ptr<ReaderStream> m_stream;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    qint64 m_rowNumber = 0; // in the current table, from 1
    QList<qint64> m_counts; // rows written per table
    QList<QByteArray> m_digests; // of the values written, per table
    std::unique_ptr<QCryptographicHash> m_hash;
    QByteArray m_rowBytes; // one row as it is digested
    // Refused rows: per table, column and rule, the row numbers.
    struct Refusal {
        QString table, column, rule;
        QList<qint64> rows;
    };
    QList<Refusal> m_refusals;
};
