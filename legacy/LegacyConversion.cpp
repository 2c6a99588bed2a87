/*
 * Converts an old card file into a new SQLite database file, one table at a time, by running the
 * reader program as a child process for each step and storing its streamed rows through one
 * prepared insert. start makes a temporary file beside the destination from the template and
 * empties its tables inside one open transaction. startStep launches the reader for the current
 * step, readOutput feeds its output to the stream, which hands each row to takeRow, and
 * readerFinished judges the step and starts the next one. Stored rows are digested as they go;
 * after the last step the transaction commits, the file is synced, and checkConverted reads it
 * back on a separate connection and compares counts and digests. Every failure goes through fail,
 * which stops the reader and removes the temporary file; finish then emits finished from the event
 * loop.
 */
#include "legacy/LegacyConversion.h"

#include "data/TemplateDatabase.h"
#include "legacy/LegacyFile.h"
#include "legacy/ReaderStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#endif

namespace {

// The first step's table; its count becomes LegacyResult::logins.
const QString loginTable = QStringLiteral("dl");
// The second step's table; progress is reported only while this table is being read, and its count
// becomes LegacyResult::cards.
const QString cardTable = QStringLiteral("hm");

// Doubles any inner double quote and wraps the name in double quotes, so names such as 积分卡号 or one
// containing a quote are valid SQL identifiers; for example a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// The engine's reason for a failed write, in words for the user.
QString engineReason(int rc, sqlite3 *db)
{
    // Extended result codes are switched on in createTemporary, so only the low byte is compared;
    // an extended disk-write error still maps to the SQLITE_IOERR text.
    switch (rc & 0xff) {
    case SQLITE_FULL: return QStringLiteral(u"磁盘空间不足");
    case SQLITE_IOERR: return QStringLiteral(u"磁盘读写错误");
    case SQLITE_READONLY: return QStringLiteral(u"文件是只读的");
    case SQLITE_CANTOPEN: return QStringLiteral(u"无法打开新文件");
    case SQLITE_NOMEM: return QStringLiteral(u"内存不足");
    // Other codes fall back to the engine's own message, or to the code's generic text when there
    // is no connection handle.
    default: return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
}

// The reader's short reasons for a damaged file, in words for the user.
QString damageText(const QString &detail, const QString &table)
{
    // Unknown keywords pass through unchanged as the detail.
    if (detail == QLatin1String("truncated"))
        return QStringLiteral(u"文件不完整");
    if (detail == QLatin1String("unreadable"))
        return QStringLiteral(u"无法打开文件");
    if (detail == QLatin1String("catalog"))
        return QStringLiteral(u"无法读取表的目录");
    if (detail == QLatin1String("definition"))
        return QStringLiteral(u"无法读取表 %1 的定义").arg(table);
    if (detail == QLatin1String("row"))
        return QStringLiteral(u"表 %1 中有无法读取的记录").arg(table);
    if (detail == QLatin1String("too-long"))
        return QStringLiteral(u"表 %1 中有过长的内容").arg(table);
    return detail;
}

// Adds a row to the digest that compares what was written with what reads
// back. Null and text are told apart, and each text carries its length, so
// no two different rows digest alike by running into each other; the row is
// gathered first, so the digest takes it in one piece.
void addRowToDigest(QCryptographicHash &hash, const ReaderRow &row, QByteArray *bytes)
{
    // Resizing to zero keeps the buffer's allocation for the next row.
    bytes->resize(0);
    for (const ReaderValue &value : row) {
        if (value.null) {
            bytes->append('N');
            continue;
        }
        // The buffer starts with 'T' and to_chars writes the decimal length after it, leaving the
        // last byte for ':'. A text "abc" adds "T3:abc", while a null adds just "N", so a null and
        // an empty text ("T0:") differ.
        char length[24] = {'T'};
        char *end = std::to_chars(length + 1, length + sizeof length - 1, value.text.size()).ptr;
        *end++ = ':';
        bytes->append(length, end - length);
        bytes->append(value.text);
    }
    // The newline ends each row, so the row boundaries are part of the digest as well.
    bytes->append('\n');
    hash.addData(*bytes);
}

// The digest compares, it does not guard against anyone: a fast one will do.
constexpr auto digestAlgorithm = QCryptographicHash::Blake2b_256;

// The rule is the part after the last dot of the constraint name; an unknown rule gets the general
// wording, with the column shown in curly quotes.
QString ruleText(const QString &column, const QString &rule)
{
    const QString field = QStringLiteral(u"“") + column + QStringLiteral(u"”");
    if (rule == QLatin1String("length"))
        return QStringLiteral(u"%1最多只能有 50 个字符").arg(field);
    if (rule == QLatin1String("empty"))
        return QStringLiteral(u"%1不能为空").arg(field);
    if (rule == QLatin1String("type"))
        return QStringLiteral(u"%1只能保存文字").arg(field);
    return QStringLiteral(u"%1的内容不符合数据库的规定").arg(field);
}

} // namespace

// Most failure messages end with the sentence saying the old file is unchanged. Converted,
// NotLegacy and TargetExists do not add it.
QString LegacyResult::message() const
{
    const QString untouched = QStringLiteral(u"旧文件没有改动。");
    switch (kind) {
    case Converted: return QStringLiteral(u"转换完成：共 %1 张卡。").arg(cards);
    case Cancelled: return QStringLiteral(u"已取消转换。") + untouched;
    case NotLegacy: return QStringLiteral(u"文件 %1 不是旧格式的数据库，无法转换。").arg(file);
    case ReaderMissing:
        return QStringLiteral(
                   u"无法启动读取旧格式文件的程序 tolu-legacy-reader，没有转换。请重新安装本程序。")
            + untouched;
    case ReaderCrashed:
        return QStringLiteral(u"读取旧格式文件的程序意外退出，文件 %1 可能已经损坏，没有转换。").arg(file)
            + untouched;
    case ReaderHung:
        return QStringLiteral(
                   u"读取旧格式文件的程序长时间没有响应，已被停止。文件 %1 可能已经损坏，没有转换。")
                   .arg(file)
            + untouched;
    case ReaderGarbage:
        return QStringLiteral(u"读取旧格式文件的程序给出了无法识别的结果，没有转换。") + untouched;
    case Damaged:
        return QStringLiteral(u"旧格式文件 %1 已经损坏（%2），没有转换。").arg(file, detail) + untouched;
    case MissingTable:
        return QStringLiteral(u"旧格式文件 %1 中缺少表 %2，没有转换。").arg(file, table) + untouched;
    case MissingColumn:
        return QStringLiteral(u"旧格式文件 %1 的表 %2 中缺少字段 %3，没有转换。").arg(file, table, column)
            + untouched;
    case NotText:
        return QStringLiteral(u"旧格式文件 %1 的表 %2 中字段 %3 不是文字字段，没有转换。")
                   .arg(file, table, column)
            + untouched;
    case Refused:
        return QStringLiteral(u"旧格式文件 %1 中有本程序不能保存的记录，没有转换：\n%2\n").arg(file, detail)
            + untouched;
    case WriteFailed:
        return QStringLiteral(u"无法写入新的数据库文件：%1。没有转换。").arg(detail) + untouched;
    case CheckFailed:
        return QStringLiteral(u"新的数据库文件没有通过检查（%1），没有转换。").arg(detail) + untouched;
    case TargetExists: return QStringLiteral(u"文件 %1 已经存在，不会覆盖，没有转换。").arg(detail);
    case SwitchFailed:
        return QStringLiteral(u"无法把原来的文件 %1 改名保留（%2），没有转换。").arg(file, detail)
            + untouched;
    }
    // Reached only for a kind value outside the enum.
    return {};
}

// The steps run in this order, and that order matters: m_counts[0] becomes logins and m_counts[1]
// becomes cards. Each step's column list is both passed to the reader and used for the insert and
// the read-back.
LegacyConversion::LegacyConversion(QString oldPath, QString reader, QObject *parent)
    : QObject(parent)
    , m_oldPath(std::move(oldPath))
    , m_reader(std::move(reader))
{
    m_steps = {{loginTable, {QStringLiteral("ma")}},
        {cardTable,
            {QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"), QStringLiteral(u"开卡日期"),
                QStringLiteral(u"备注"), QStringLiteral(u"当前积分")}}};
}

LegacyConversion::~LegacyConversion()
{
    // The reader is stopped first so that its signals cannot arrive while the object is torn down.
    stopReader();
    // A conversion still under way leaves nothing behind; a finished one
    // is the caller's to link in or remove.
    if (m_running)
        discardTemporary();
    else
        sqlite3_close(m_db);
    // Closing the descriptor drops the flock taken in lockTemporary.
    releaseTemporaryLock();
}

void LegacyConversion::start(const QString &destination)
{
    // This must be set before any fail below, because fail does nothing while no run is under way.
    m_running = true;
    // Every per-run field is reset, so the same object can be started again.
    m_result = LegacyResult();
    m_result.file = QFileInfo(m_oldPath).fileName();
    m_step = 0;
    m_counts.clear();
    m_digests.clear();
    m_refusals.clear();
    // The format is checked before any file is made, so NotLegacy leaves nothing on disk.
    if (legacyFormatOf(m_oldPath) == LegacyFormat::None)
        return fail(LegacyResult::NotLegacy);
    // createTemporary has already reported its own failure through fail.
    if (!createTemporary(destination))
        return;
    startStep();
}

// Goes through fail, so it has no effect once the run has finished or failed.
void LegacyConversion::cancel() { fail(LegacyResult::Cancelled); }

bool LegacyConversion::createTemporary(const QString &destination)
{
    // Named as the program's other temporary data files are, beside the file
    // it is to become, so that a rename can put it in place.
    const QFileInfo target(destination);
    // For a destination /shop/cards.db the pattern is /shop/.cards.db.XXXXXX.
    const QString pattern
        = target.absoluteDir().filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX"));
    std::unique_ptr<QTemporaryFile> file;
    bool created = false;
    // Another copy of the program starting meanwhile removes the program's
    // unlocked temporary files as stale, and may do so in the moment between
    // the file's creation and its lock; it then has no name any more, and a
    // new one is made.
    for (int attempt = 0; attempt < 3 && !created; ++attempt) {
        file = std::make_unique<QTemporaryFile>(pattern);
        // The file has to outlive the QTemporaryFile object. It is later linked in by the caller,
        // or removed by discardTemporary.
        file->setAutoRemove(false);
        created = file->open() && lockTemporary(file->fileName());
        if (!created && file->isOpen())
            file->remove();
    }
    const QByteArray bytes = templateDatabase();
    if (!created) {
        fail(LegacyResult::WriteFailed,
            QStringLiteral(u"无法在文件夹 %1 中新建文件")
                .arg(QDir::toNativeSeparators(target.absolutePath())));
        return false;
    }
    // Recorded before the template is written, so any later failure lets discardTemporary remove
    // the file.
    m_temporary = file->fileName();
#ifdef Q_OS_UNIX
    // A temporary file is private; the database gets the ordinary
    // permissions of a new file (0666 less the umask), as the program's
    // other data files do.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(file->handle(), 0666 & ~mask);
#endif
    // A missing template (empty bytes) gets its own reason, separate from a failed write.
    if (bytes.isEmpty() || file->write(bytes) != bytes.size() || !file->flush()) {
        const QString reason
            = bytes.isEmpty() ? QStringLiteral(u"程序中缺少数据库模板") : QStringLiteral(u"写入新文件时出错");
        file->close();
        fail(LegacyResult::WriteFailed, reason);
        return false;
    }
    file->close();

    // Opened without SQLITE_OPEN_CREATE, since the template file already exists at this path. If
    // the open fails, m_db may still hold a handle, which engineReason uses and discardTemporary
    // closes.
    const int opened
        = sqlite3_open_v2(QFile::encodeName(m_temporary).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (opened != SQLITE_OK) {
        fail(LegacyResult::WriteFailed, engineReason(opened, m_db));
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // The file is not in use until it is checked and linked in, so the bulk
    // load needs no journal on disk and no syncs of its own: the file is
    // synced once, whole, before the check.
    char *message = nullptr;
    // BEGIN opens the one transaction that takes every step's inserts; it is committed only after
    // the last step in readerFinished. The DELETEs remove the template's own rows from dl and hm.
    const int rc = sqlite3_exec(m_db,
        "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; BEGIN; DELETE FROM dl; DELETE FROM hm;",
        nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        fail(LegacyResult::WriteFailed, engineReason(rc, m_db));
        return false;
    }
    return true;
}

// Each step gets a fresh row counter, digest and stream sized to its column count. The insert is
// prepared with one placeholder per column; for the first step that is INSERT INTO "dl" ("ma")
// VALUES (?).
void LegacyConversion::startStep()
{
    const Step &step = m_steps[m_step];
    m_rowNumber = 0;
    m_hash = std::make_unique<QCryptographicHash>(digestAlgorithm);
    m_stream = std::make_unique<ReaderStream>(int(step.columns.size()));

    QStringList columns, places;
    for (const QString &column : step.columns) {
        columns.append(quoted(column));
        places.append(QStringLiteral("?"));
    }
    const QByteArray sql
        = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(quoted(step.table), columns.join(QLatin1Char(',')), places.join(QLatin1Char(',')))
              .toUtf8();
    // The previous step's statement is finalized before this one is prepared.
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    const int prepared = sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_insert, nullptr);
    if (prepared != SQLITE_OK)
        return fail(LegacyResult::WriteFailed, engineReason(prepared, m_db));

    m_process = new QProcess(this);
    m_process->setProgram(m_reader);
    // The reader gets the old file, the table and then the columns, in the step's column order.
    m_process->setArguments(QStringList{m_oldPath, step.table} + step.columns);
    // libmdb's warnings are not for the user; the reader's verdict comes on
    // its standard output.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &LegacyConversion::readOutput);
    connect(m_process, &QProcess::finished, this, &LegacyConversion::readerFinished);
    // Only a failed start is handled here; a crash or bad exit is judged in readerFinished.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(LegacyResult::ReaderMissing);
    });
    // One timer is created and reused for every step. Because readOutput restarts it on each
    // chunk, ReaderHung means m_silenceLimitMs with no output at all, not a long total run.
    if (!m_silence) {
        m_silence = new QTimer(this);
        m_silence->setSingleShot(true);
        connect(m_silence, &QTimer::timeout, this, [this] { fail(LegacyResult::ReaderHung); });
    }
    m_silence->start(m_silenceLimitMs);
    m_process->start(QIODevice::ReadOnly);
}

void LegacyConversion::readOutput()
{
    // Also called from readerFinished, and output may still arrive after a failure, so a finished
    // run ignores it.
    if (!m_running || !m_process)
        return;
    m_silence->start(m_silenceLimitMs);
    const QByteArray bytes = m_process->readAllStandardOutput();
    // The state before feeding is noted so that the chunk which completes the header, and with it
    // declaredRows, can report progress at once.
    const bool wasHeader = m_stream->state() == ReaderStream::State::Header;
    if (!m_stream->feed(bytes, [this](const ReaderRow &row) { return takeRow(row); })) {
        // If takeRow has already failed, this second fail is ignored, because fail does nothing
        // once m_running is false, and the first reason stays.
        fail(LegacyResult::ReaderGarbage, m_stream->problem());
        return;
    }
    if (!m_running)
        return;
    // No progress is reported before the header is complete, nor for an empty read such as the
    // final drain from readerFinished.
    if (m_steps[m_step].table == cardTable && m_stream->state() != ReaderStream::State::Header
        && (wasHeader || !bytes.isEmpty()))
        Q_EMIT progress(m_stream->rowsSeen(), m_stream->declaredRows());
}

bool LegacyConversion::takeRow(const ReaderRow &row)
{
    // Row numbers count from 1 within the step and are the numbers shown in the refusal report.
    ++m_rowNumber;
    const Step &step = m_steps[m_step];
    // An excess row is caught before it is inserted, so it never reaches the file.
    if (m_rowNumber > m_stream->declaredRows()) {
        fail(LegacyResult::Damaged,
            QStringLiteral(u"表 %1 的记录比表定义中的 %2 条多")
                .arg(step.table)
                .arg(m_stream->declaredRows()));
        return false;
    }
    // The text stays where the reader's output is until the row is stored,
    // so the engine takes it without a copy; every value is bound afresh for
    // each row.
    for (int i = 0; i < row.size(); ++i) {
        if (row[i].null)
            sqlite3_bind_null(m_insert, i + 1);
        else
            sqlite3_bind_text(m_insert, i + 1, row[i].text.data(), int(row[i].text.size()), SQLITE_STATIC);
    }
    const int rc = sqlite3_step(m_insert);
    // Reset right after the step, whatever the outcome, so the statement is ready for the next
    // row.
    sqlite3_reset(m_insert);
    // A refused row is not stored and the run goes on, so every refusal in both tables can be
    // reported together. The row is also left out of the digest, because the read-back will not
    // see it either.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        // The template's rules are named "<column>.<rule>": the refusal
        // names the field and the rule, and the row is kept for the report.
        const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
        // For a constraint named 积分卡号.length, the column is 积分卡号 and the rule is length. A name
        // with no dot gives an empty column and the whole name as the rule.
        const QString name = text.section(QStringLiteral("failed: "), 1).trimmed();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString column = dot > 0 ? name.left(dot) : QString();
        const QString rule = dot > 0 ? name.mid(dot + 1) : name;
        // Refusals are grouped by table, column and rule; each group collects its row numbers in
        // order.
        auto it = std::find_if(m_refusals.begin(), m_refusals.end(),
            [&](const Refusal &r) { return r.table == step.table && r.column == column && r.rule == rule; });
        if (it == m_refusals.end())
            it = m_refusals.insert(m_refusals.end(), Refusal{step.table, column, rule, {}});
        it->rows.append(m_rowNumber);
        return true;
    }
    if (rc != SQLITE_DONE) {
        fail(LegacyResult::WriteFailed, engineReason(rc, m_db));
        return false;
    }
    // Only rows actually stored are digested, matching what checkConverted reads back.
    addRowToDigest(*m_hash, row, &m_rowBytes);
    return true;
}

void LegacyConversion::readerFinished()
{
    if (!m_running || !m_process)
        return;
    // Stopped before judging the step, so the hang timer cannot fail a run that has already ended.
    m_silence->stop();
    // Drains output still unread at exit, since finished can arrive before the last readyRead.
    readOutput();
    if (!m_running)
        return;
    const Step &step = m_steps[m_step];
    // Exit status and code are read before the process object is released.
    const bool crashed = m_process->exitStatus() == QProcess::CrashExit;
    const int exitCode = m_process->exitCode();
    m_process->deleteLater();
    m_process = nullptr;

    // The reader reported an error of its own. Each kind maps to a result, and the step's table is
    // recorded so that the message can name it.
    if (m_stream->state() == ReaderStream::State::Failed) {
        const QString kind = m_stream->errorKind();
        const QString detail = m_stream->errorDetail();
        m_result.table = step.table;
        if (kind == QLatin1String("table"))
            return fail(LegacyResult::MissingTable);
        if (kind == QLatin1String("column")) {
            m_result.column = detail;
            return fail(LegacyResult::MissingColumn);
        }
        if (kind == QLatin1String("type")) {
            m_result.column = detail;
            return fail(LegacyResult::NotText);
        }
        if (kind == QLatin1String("open")) {
            if (detail == QLatin1String("not a Jet database"))
                return fail(LegacyResult::NotLegacy);
            return fail(LegacyResult::Damaged, QStringLiteral(u"无法打开文件"));
        }
        if (kind == QLatin1String("damaged"))
            return fail(LegacyResult::Damaged, damageText(detail, step.table));
        return fail(LegacyResult::ReaderGarbage, kind);
    }
    // A crash or non-zero exit with no reported error.
    if (crashed || exitCode != 0)
        return fail(LegacyResult::ReaderCrashed);
    // The output stopped before the stream reached its end.
    if (m_stream->state() != ReaderStream::State::Ended)
        return fail(LegacyResult::ReaderGarbage, QStringLiteral("the output ended early"));
    if (m_stream->rowsSeen() != m_stream->declaredRows()) {
        // libmdb stops at a page it cannot read without saying so; the
        // table's own row count shows what is missing.
        return fail(LegacyResult::Damaged,
            QStringLiteral(u"表 %1 应有 %2 条记录，只读出 %3 条")
                .arg(step.table)
                .arg(m_stream->declaredRows())
                .arg(m_stream->rowsSeen()));
    }
    // The counts and digests are indexed by step, and checkConverted compares against them.
    m_counts.append(m_stream->rowsSeen());
    m_digests.append(m_hash->result());
    // The next step uses the same connection and the same open transaction.
    if (++m_step < m_steps.size())
        return startStep();

    // Refusals fail the whole conversion only after every step has run. At most ten row numbers
    // are listed per group, with the total added when there are more; 12 refused rows show the
    // first ten and then 等共 12 行.
    if (!m_refusals.isEmpty()) {
        QStringList lines;
        for (const Refusal &refusal : std::as_const(m_refusals)) {
            QStringList numbers;
            for (qsizetype i = 0; i < refusal.rows.size() && i < 10; ++i)
                numbers.append(QString::number(refusal.rows[i]));
            const QString more = refusal.rows.size() > 10
                ? QStringLiteral(u"等共 %1 行").arg(refusal.rows.size())
                : QString();
            lines.append(QStringLiteral(u"表 %1 第 %2 行%3：%4。")
                             .arg(refusal.table, numbers.join(QStringLiteral(u"、")), more,
                                 ruleText(refusal.column, refusal.rule)));
        }
        return fail(LegacyResult::Refused, lines.join(QLatin1Char('\n')));
    }

    // Finalized before the commit and close, because the engine will not close a connection that
    // still has unfinalized statements.
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    // The reason is taken before the close, while the handle can still give its message.
    const QString reason = engineReason(rc, m_db);
    const int closed = sqlite3_close(m_db);
    // Cleared so that discardTemporary in a later fail does not close the connection again.
    m_db = nullptr;
    if (rc != SQLITE_OK || closed != SQLITE_OK)
        return fail(LegacyResult::WriteFailed, rc != SQLITE_OK ? reason : QStringLiteral(u"无法关闭新文件"));
    QString syncReason;
    if (!syncFile(m_temporary, &syncReason))
        return fail(LegacyResult::WriteFailed, syncReason);
    // checkConverted reports its own failure.
    if (!checkConverted())
        return;
    m_result.logins = m_counts[0];
    m_result.cards = m_counts[1];
    // On success the temporary file stays, and the lock stays held until the object is destroyed;
    // the caller then publishes or removes the file.
    finish();
}

// Runs integrity_check, whose first row is "ok" only when no problems are found. It then reads
// each step's table back in rowid order and digests the rows exactly as takeRow did, comparing the
// count and digest with the values recorded for that step. It stops at the first problem.
bool LegacyConversion::checkConverted()
{
    // A connection of its own, read-only, on the file as it lies on disk.
    sqlite3 *db = nullptr;
    QString problem;
    if (sqlite3_open_v2(QFile::encodeName(m_temporary).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK
            || sqlite3_step(stmt) != SQLITE_ROW
            || qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") != 0)
            problem = QStringLiteral("integrity_check");
        sqlite3_finalize(stmt);
        for (int s = 0; problem.isEmpty() && s < m_steps.size(); ++s) {
            QStringList columns;
            for (const QString &column : std::as_const(m_steps[s].columns))
                columns.append(quoted(column));
            const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                       .arg(columns.join(QLatin1Char(',')), quoted(m_steps[s].table))
                                       .toUtf8();
            QCryptographicHash hash(digestAlgorithm);
            qint64 count = 0;
            int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
            ReaderRow row;
            QByteArray bytes;
            // rc starts as the prepare result and then holds each step result. The loop ends on
            // SQLITE_DONE or an error; a failed prepare skips the loop entirely, and its message
            // is reported below.
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                if ((rc = sqlite3_step(stmt)) != SQLITE_ROW)
                    break;
                row.clear();
                for (int i = 0; i < columns.size(); ++i) {
                    // Null and text are told apart by the column's type, as the reader's values
                    // were, so both digests encode them the same way.
                    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                        row.append(ReaderValue{{}, true});
                    } else {
                        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                        // The view points into the engine's memory, which stays valid only until
                        // the next step; the row is digested before that.
                        row.append(ReaderValue{QByteArrayView(text, sqlite3_column_bytes(stmt, i)), false});
                    }
                }
                addRowToDigest(hash, row, &bytes);
                ++count;
            }
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                problem = QString::fromUtf8(sqlite3_errmsg(db));
            else if (count != m_counts[s])
                problem = QStringLiteral(u"表 %1 的记录数不符").arg(m_steps[s].table);
            else if (hash.result() != m_digests[s])
                problem = QStringLiteral(u"表 %1 的内容不符").arg(m_steps[s].table);
        }
    }
    // Called on every path, including a failed open that still returned a handle.
    sqlite3_close(db);
    if (!problem.isEmpty()) {
        fail(LegacyResult::CheckFailed, problem);
        return false;
    }
    return true;
}

void LegacyConversion::fail(LegacyResult::Kind kind, const QString &detail)
{
    // Only the first failure of a run counts.
    if (!m_running)
        return;
    m_result.kind = kind;
    m_result.detail = detail;
    // The failure is tied to the current step's table, unless a table was already set or the file
    // is not in the old format at all.
    if (m_result.table.isEmpty() && m_step < m_steps.size() && kind != LegacyResult::NotLegacy)
        m_result.table = m_steps[m_step].table;
    stopReader();
    discardTemporary();
    finish();
}

void LegacyConversion::finish()
{
    m_running = false;
    if (m_silence)
        m_silence->stop();
    // Always from the event loop, so that a caller that starts and then
    // waits never misses it.
    QMetaObject::invokeMethod(this, &LegacyConversion::finished, Qt::QueuedConnection);
}

void LegacyConversion::stopReader()
{
    if (!m_process)
        return;
    // Disconnected first, so the kill's own finished and error signals cannot re-enter
    // readerFinished or fail.
    m_process->disconnect(this);
    m_process->kill();
    // Waits up to 5 seconds for the killed process before releasing the object.
    m_process->waitForFinished(5000);
    m_process->deleteLater();
    m_process = nullptr;
}

bool LegacyConversion::lockTemporary(const QString &path)
{
    releaseTemporaryLock();
#ifdef Q_OS_UNIX
    // A separate descriptor carries the lock, so it does not depend on the QTemporaryFile handle.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Best effort, as for the program's other temporary files: where the
    // file system has no locks, the clean-up cannot lock the file either,
    // and then never removes it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    struct stat st;
    // A link count of 0 means the file was removed between its creation and this lock. false then
    // makes createTemporary try again under a new name.
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return false;
    }
    m_temporaryLock = fd;
#else
    // Without flock the file is taken as locked.
    Q_UNUSED(path);
#endif
    return true;
}

void LegacyConversion::releaseTemporaryLock()
{
#ifdef Q_OS_UNIX
    if (m_temporaryLock >= 0)
        ::close(m_temporaryLock);
#endif
    m_temporaryLock = -1;
}

void LegacyConversion::discardTemporary()
{
    // The statement is finalized before its connection is closed.
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    if (!m_temporary.isEmpty()) {
        // The file is removed only after the connection to it is closed.
        QFile::remove(m_temporary);
        m_temporary.clear();
    }
}
