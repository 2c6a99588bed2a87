/*
 * Runs the command-line administration tool for the card database. runAdmin parses the arguments
 * with QCommandLineParser, checks them against the subcommands table (argument counts and which
 * options each subcommand accepts), resolves the database path into an Options value and hands it
 * to one run function. Each run function checks its input first, reports through say on standard
 * output and fail or warn on standard error, and returns one of the three exit statuses. Progress
 * writes a self-rewriting line on standard error during long steps. Import parses the CSV bytes
 * twice: a checking pass that writes nothing, then an inserting pass inside one transaction.
 */
#include "admin/Admin.h"

#include "admin/CardDatabase.h"
#include "admin/Csv.h"
#include "data/Backup.h"
#include "data/ServerDatabase.h"
#include "digest/Module1.h"
#include "legacy/ConvertLegacy.h"
#include "platform/DataFiles.h"
#include "platform/DataFolder.h"
#include "platform/NewFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Exit statuses, as listed in generalHelp: runAdmin returns badUsage only through usageError, and
// problem only through fail or a check that found problems.
constexpr int ok = 0;
constexpr int problem = 1;
constexpr int badUsage = 2;

// The balance column, which refuses the empty text, and the columns' length.
constexpr int balanceColumn = 4;
constexpr int longestText = 50;

// Used twice by reset-password: its salted digest is what gets stored, and the plain text is
// printed in the success message.
QString defaultPassword() { return QStringLiteral("640273815"); }

// Text goes out in the local 8-bit encoding as raw bytes, and the stream is flushed at once so
// progress lines on standard error and messages on standard output appear in the order they were
// written.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// One line on standard output; results and check reports use this.
void say(const QString &text) { print(stdout, text + QLatin1Char('\n')); }

// Returns problem so that callers can end with return fail(...).
int fail(const QString &text)
{
    print(stderr, QStringLiteral(u"tolu-cards-admin：%1\n").arg(text));
    return problem;
}

// A warning leaves the exit status unchanged; import uses it for duplicate card numbers.
void warn(const QString &text) { print(stderr, QStringLiteral(u"tolu-cards-admin：警告：%1\n").arg(text)); }

// Paths in messages use the platform's own separators.
QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// A progress line on standard error, rewritten in place, when that is a
// terminal; nothing otherwise (scripts, logs).
class Progress {
public:
    // m_on is set only on Unix, and only when standard error is a terminal; elsewhere it stays
    // false and show does nothing. The clock starts here, but the first show is printed regardless
    // because m_shown is still false.
    explicit Progress(QString label)
        : m_label(std::move(label))
    {
#ifdef Q_OS_UNIX
        m_on = ::isatty(STDERR_FILENO) == 1;
#endif
        m_clock.start();
    }
    ~Progress() { end(); }
    void show(qint64 done, qint64 total, const QString &unit)
    {
        // After the first line, an update less than 200 ms after the previous one is dropped
        // unless done equals total, so the final count is printed. For example, show(32768,
        // 100000, ...) 150 ms after the last line is skipped.
        if (!m_on || (m_shown && m_clock.elapsed() < 200 && done != total))
            return;
        m_clock.restart();
        m_shown = true;
        // Neither a total nor a unit: an open-ended line with just the label, as restore uses
        // while restoreDatabase runs with no progress callback.
        if (total <= 0 && unit.isEmpty()) {
            print(stderr, QStringLiteral(u"\r%1……\x1b[K").arg(m_label));
            return;
        }
        // With a total, the percentage is integer division: 49152 of 100000 gives 4915200 / 100000
        // = 49%. A total of zero or less with a unit shows only the count.
        const QString line = total > 0 ? QStringLiteral(u"\r%1：%2 / %3 %4（%5%）")
                                             .arg(m_label)
                                             .arg(done)
                                             .arg(total)
                                             .arg(unit)
                                             .arg(done * 100 / total)
                                       : QStringLiteral(u"\r%1：%2 %3").arg(m_label).arg(done).arg(unit);
        // The leading \r returns to the start of the line and \x1b[K clears what is left of it, so
        // a shorter line leaves no characters from the longer one before.
        print(stderr, line + QStringLiteral("\x1b[K"));
    }
    // Ends the line only when one was shown, so the next message starts on a line of its own. The
    // destructor calls this too, so an early return through fail still closes the line, and a
    // second call prints nothing because m_shown is reset.
    void end()
    {
        if (m_shown)
            print(stderr, QStringLiteral("\n"));
        m_shown = false;
    }

private:
    QString m_label;
    bool m_on = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
};

// One row of the subcommands table. runAdmin checks the positional argument count against
// leastArguments and mostArguments, and refuses --encoding or --dry-run where the flag is false.
struct Subcommand {
    const char *name;
    const char16_t *usage; // the arguments after the name
    const char16_t *help;
    int leastArguments;
    int mostArguments;
    bool encoding; // takes --encoding
    bool dryRun; // takes --dry-run
};

// The subcommand's name followed by its arguments, if it takes any.
QString synopsis(const Subcommand &s)
{
    // check and reset-password have an empty usage, which yields just the name.
    const QString usage = QString::fromUtf16(s.usage);
    return usage.isEmpty() ? QLatin1String(s.name) : QLatin1String(s.name) + QLatin1Char(' ') + usage;
}

// clang-format off
const Subcommand subcommands[] = {
    {"backup", u"[文件]",
     u"把数据库复制成一个备份文件。复制通过 SQLite 的在线备份接口进行，程序正在使用数据库时也能得到完整一致的副本。\n"
     u"不写文件时，备份放在数据库旁边的 backups 文件夹里，文件名带有日期和时间（toludatayinba-年月日-时分秒.mdb）。\n"
     u"已有的文件不会被覆盖；备份文件要么完整写成，要么根本不出现。",
     0, 1, false, false},
    {"restore", u"文件",
     u"用备份文件恢复数据库。先检查该文件是本程序的数据库并通过完整性检查（integrity_check），\n"
     u"再把当前的数据库复制一份到 backups 文件夹（安全副本），然后通过在线备份接口一次性替换当前数据库的内容：\n"
     u"正在运行的程序会等待替换完成，不会看到一半的内容。",
     1, 1, false, false},
    {"check", u"",
     u"检查数据库：完整性检查（integrity_check）；两个表、它们的字段、规则和索引是否齐全；不符合规则的积分卡\n"
     u"（其他程序写入的）；表 dl 是否正好有一行；重复的积分卡号（允许，只作提示）。发现问题时退出状态为 1。",
     0, 0, false, false},
    {"export", u"[文件]",
     u"把全部积分卡按记录顺序导出为 CSV 文件（RFC 4180），第一行是五个字段名。不写文件时输出到标准输出。\n"
     u"默认编码是带字节顺序标记的 UTF-8（中文电子表格程序可以直接打开）；--encoding gbk 用 GBK（代码页 936），\n"
     u"有 GBK 无法表示的字符时不导出。空值写成空字段，空文字写成 \"\"，所以导出的文件可以原样导入回来。\n"
     u"已有的文件不会被覆盖；文件要么完整写成，要么根本不出现。",
     0, 1, true, false},
    {"import", u"文件",
     u"把 CSV 文件（格式同 export）中的积分卡添加到数据库，作为一个事务：要么全部添加，要么一张也不添加。\n"
     u"编码由字节顺序标记识别，没有标记时是 UTF-8，或者用 --encoding 指定。先检查每一行（列数、最多 50 个字符、\n"
     u"当前积分不能是空文字、编码），有错误时指出第几行第几列和原因，不写入任何内容。重复的积分卡号只作警告。\n"
     u"--dry-run 只检查，不写入。",
     1, 1, true, true},
    {"reset-password", u"",
     u"忘记登录口令时使用：先备份数据库（放在 backups 文件夹里），再把登录口令重设为默认口令 640273815。",
     0, 0, false, false},
    {"convert-legacy", u"旧文件 新文件",
     u"把旧程序的积分卡文件（Access 97 格式）转换成本程序的新数据库文件。旧文件只读取，不改动；\n"
     u"新文件不能已经存在，检查无误后才会出现。需要 tolu-legacy-reader 在本命令所在的文件夹里。",
     2, 2, false, false},
    {"copy-to-server", u"连接",
     u"把数据库（登录口令和全部积分卡，按记录顺序）复制到连接所指的 PostgreSQL 数据库服务器上，作为一个事务，\n"
     u"复制后核对张数。服务器上不能已有本程序的积分卡；缺少的表会建立。数据库文件只读取，不改动。\n"
     u"连接写成 libpq 的形式，例如 postgresql://用户@主机/数据库 或 \"host=主机 dbname=数据库 user=用户\"；\n"
     u"口令不写在命令行上，由 ~/.pgpass 或环境变量 PGPASSWORD 提供。",
     1, 1, false, false},
};
// clang-format on

const Subcommand *findSubcommand(const QString &name)
{
    // Exact, case-sensitive comparison with each table name in turn; nullptr for an unknown name,
    // which runAdmin reports as a usage error.
    for (const Subcommand &s : subcommands)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// Appended to every usage error and included in the general help.
QString shortUsage()
{
    return QStringLiteral(
        u"用法：tolu-cards-admin [--db 文件 | --data-dir 文件夹] 子命令 [选项] [参数]\n"
        u"子命令：backup、restore、check、export、import、reset-password、convert-legacy、copy-to-server\n"
        u"每个子命令的说明：tolu-cards-admin 子命令 --help\n");
}

// Built from the table, so a subcommand added to subcommands shows up in this list without further
// changes.
QString generalHelp()
{
    QString text = QStringLiteral(u"Tolu积分卡管理系统的管理命令：备份、恢复、检查、导出、导入、重设口令、转"
                                  u"换旧文件、复制到服务器。\n\n")
        + shortUsage()
        + QStringLiteral(
            u"\n通用选项：\n"
            u"  --db 文件          要处理的数据库文件\n"
            u"  --data-dir 文件夹  数据目录（其中的 toludatayinba.mdb）\n"
            u"  -h, --help         显示说明\n"
            u"不写 --db 和 --data-dir 时，处理程序自己的数据库：和 tolu-cards 选择数据目录的方法相同\n"
            u"（tolu-cards --print-data-dir 显示这个文件夹）。\n\n子命令：\n");
    // One synopsis line per table row, in table order.
    for (const Subcommand &s : subcommands)
        text += QStringLiteral("  %1\n").arg(synopsis(s));
    // The exit status text matches the ok, problem and badUsage constants above.
    text += QStringLiteral(u"\n退出状态：0 成功；1 发现问题（数据库没有改变）；2 命令行有误。\n");
    return text;
}

// Lists only the options runAdmin accepts for this subcommand: convert-legacy loses --db and
// --data-dir, which runAdmin refuses for it, and --encoding and --dry-run appear only where the
// table allows them.
QString subcommandHelp(const Subcommand &s)
{
    QString options = QStringLiteral(u"  --db 文件          要处理的数据库文件\n"
                                     u"  --data-dir 文件夹  数据目录（其中的 toludatayinba.mdb）\n");
    if (QLatin1String(s.name) == QLatin1String("convert-legacy"))
        options.clear();
    if (s.encoding)
        options += QStringLiteral(u"  --encoding 编码    utf-8（默认）或 gbk\n");
    if (s.dryRun)
        options += QStringLiteral(u"  --dry-run          只检查，不写入数据库\n");
    options += QStringLiteral(u"  -h, --help         显示本说明\n");
    return QStringLiteral(u"用法：tolu-cards-admin [选项] %1\n\n%2\n\n选项：\n%3")
        .arg(synopsis(s), QString::fromUtf16(s.help), options);
}

// Message plus the short usage, with exit status 2.
int usageError(const QString &text)
{
    print(stderr, QStringLiteral(u"tolu-cards-admin：%1\n").arg(text) + shortUsage());
    return badUsage;
}

// Filled by runAdmin only after every check has passed. database is always an absolute path;
// encodingGiven records that --encoding appeared, which import needs when the file starts with a
// UTF-8 byte order mark.
struct Options {
    const Subcommand *subcommand = nullptr;
    QStringList arguments;
    QString database;
    CsvEncoding encoding = CsvEncoding::Utf8;
    bool encodingGiven = false;
    bool dryRun = false;
};

// The database the command works on: --db, or the database in the data
// folder chosen as the program chooses it.
QString databasePath(const QString &db, const QString &dataDir)
{
    // --db is made absolute against the current directory. Otherwise the data folder is chosen by
    // chooseDataFolder from --data-dir (possibly empty) and the executable's own folder, and the
    // database file name is joined onto it.
    if (!db.isEmpty())
        return QFileInfo(db).absoluteFilePath();
    const DataFolder folder = chooseDataFolder(dataDir, QCoreApplication::applicationDirPath());
    return QDir(folder.path).filePath(databaseFileName());
}

// A name in the backup folder beside the database for a copy made now:
// toludatayinba-YYYYMMDD-HHMMSS.mdb (with -2, -3, ... when taken). Makes
// the folder when needed; an empty string (reason set) when it cannot.
QString timedBackupPath(const QString &database, QString *reason)
{
    // The backup folder always sits beside the database. A path that is not a folder but exists,
    // or is a dangling symbolic link (exists is false for one, isSymLink is true), is refused
    // rather than replaced.
    const QString folder = QDir(QFileInfo(database).absolutePath()).filePath(backupFolderName());
    const QFileInfo info(folder);
    if (!info.isDir()) {
        if (info.exists() || info.isSymLink()) {
            *reason = QStringLiteral(u"%1 是一个文件，不是文件夹").arg(shown(folder));
            return {};
        }
        // mkdir makes only the last level; the database's own folder must already exist.
        if (!QDir().mkdir(folder)) {
            *reason = QStringLiteral(u"无法建立备份文件夹 %1").arg(shown(folder));
            return {};
        }
    }
    // The stem is the database file's base name plus the local time to the second. When stem.mdb
    // is taken the loop tries stem-2.mdb, stem-3.mdb and so on; a dangling link also counts as
    // taken.
    const QString stem = QStringLiteral("%1-%2").arg(QFileInfo(databaseFileName()).completeBaseName(),
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = QDir(folder).filePath(stem + QStringLiteral(".mdb"));
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1-%2.mdb").arg(stem).arg(n));
    return path;
}

// A copy of the database at source into target, with a progress line.
bool copyWithProgress(const QString &source, const QString &target, QString *reason)
{
    // Progress is counted in pages as copyDatabase reports them; the line ends when progress is
    // destroyed as the function returns.
    Progress progress(QStringLiteral(u"正在备份"));
    return copyDatabase(source, target, reason,
        [&](qint64 done, qint64 total) { progress.show(done, total, QStringLiteral(u"页")); });
}

// Backs up the database to the named file or to a timed path in the backup folder. The database
// must open through CardDatabase first, so a file it refuses is reported with its problem text and
// nothing is copied.
int runBackup(const Options &o)
{
    CardDatabase db;
    if (!db.open(o.database, false))
        return fail(db.problem() + QStringLiteral(u"。没有备份。"));
    QString reason;
    // An argument is made absolute against the current directory; without one, timedBackupPath may
    // fail and leave its reason.
    const QString target = o.arguments.isEmpty() ? timedBackupPath(o.database, &reason)
                                                 : QFileInfo(o.arguments.first()).absoluteFilePath();
    if (target.isEmpty())
        return fail(QStringLiteral(u"无法备份：%1。").arg(reason));
    // The cards are not counted: at a million cards that would cost a
    // fifth of the copy.
    if (!copyWithProgress(o.database, target, &reason))
        return fail(
            QStringLiteral(u"无法把数据库备份到 %1：%2。没有写入任何文件。").arg(shown(target), reason));
    say(QStringLiteral(u"已把数据库备份到 %1").arg(shown(target)));
    return ok;
}

// Restores the database from a backup file. The backup is opened and integrity-checked inside its
// own scope, so that connection is closed before any copying starts.
int runRestore(const Options &o)
{
    const QString source = QFileInfo(o.arguments.first()).absoluteFilePath();
    const QString untouched = QStringLiteral(u"数据库没有改变。");
    {
        CardDatabase backup;
        if (!backup.open(source, false))
            return fail(backup.problem() + QStringLiteral(u"，不能用来恢复。") + untouched);
        const QStringList damage = integrityProblems(backup);
        if (!damage.isEmpty())
            return fail(QStringLiteral(u"文件 %1 没有通过完整性检查（%2），不能用来恢复。")
                            .arg(shown(source), damage.join(QStringLiteral(u"；")))
                + untouched);
    }
    // canonicalFilePath resolves links, so a link to the current database is also caught. It is
    // empty for a missing file, so when the database does not exist yet the two never compare
    // equal.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(o.database).canonicalFilePath())
        return fail(QStringLiteral(u"文件 %1 就是当前的数据库，不能用它自己来恢复。").arg(shown(source)));

    QString reason;
    // With no database at that path there are no contents to protect, so a plain copy creates it
    // and no safety copy is made.
    if (!QFileInfo::exists(o.database)) {
        // Nothing to keep a safety copy of: the backup becomes the database.
        if (!copyWithProgress(source, o.database, &reason))
            return fail(QStringLiteral(u"无法恢复数据库 %1：%2。").arg(shown(o.database), reason));
        say(QStringLiteral(u"已从 %1 恢复数据库 %2").arg(shown(source), shown(o.database)));
        return ok;
    }
    // The safety copy of the current contents comes first; without it
    // nothing is replaced.
    const QString safety = timedBackupPath(o.database, &reason);
    if (safety.isEmpty() || !copyWithProgress(o.database, safety, &reason))
        return fail(QStringLiteral(u"无法先为当前的数据库做安全副本：%1。").arg(reason) + untouched);
    // restoreDatabase reports no progress, so the open-ended form of the line is shown until it
    // returns.
    Progress progress(QStringLiteral(u"正在恢复"));
    progress.show(0, 0, QString());
    const bool restored = restoreDatabase(source, o.database, &reason);
    progress.end();
    if (!restored)
        return fail(QStringLiteral(u"无法恢复数据库 %1：%2。").arg(shown(o.database), reason) + untouched
            + QStringLiteral(u"（安全副本：%1）").arg(shown(safety)));
    // Counted on a fresh connection after the replacement; -1 is printed when the restored file
    // cannot be opened.
    CardDatabase now;
    const qint64 cards = now.open(o.database, false) ? now.cardCount() : -1;
    say(QStringLiteral(u"已从 %1 恢复数据库 %2（%3 张积分卡）。恢复前的数据库保存在 %4")
            .arg(shown(source), shown(o.database))
            .arg(cards)
            .arg(shown(safety)));
    return ok;
}

// Prints the check report. Only problems give exit status 1; notes are printed but leave the
// status at ok.
int runCheck(const Options &o)
{
    CardDatabase db;
    if (!db.open(o.database, false))
        return fail(db.problem() + QStringLiteral(u"。"));
    const CheckReport report = checkCardDatabase(db);
    say(QStringLiteral(u"数据库：%1").arg(shown(o.database)));
    // A negative count means the cards could not be counted, and the line is left out.
    if (report.cards >= 0)
        say(QStringLiteral(u"积分卡：%1 张").arg(report.cards));
    for (const QString &line : report.problems)
        say(QStringLiteral(u"问题：%1").arg(line));
    for (const QString &line : report.notes)
        say(QStringLiteral(u"提示：%1").arg(line));
    if (!report.problems.isEmpty()) {
        say(QStringLiteral(u"发现 %1 个问题。").arg(report.problems.size()));
        return problem;
    }
    say(QStringLiteral(u"没有发现问题。"));
    return ok;
}

// A view over the array's bytes; it stays valid only while the array is alive and unchanged.
std::string_view viewOf(const QByteArray &bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// Exports every card as CSV to a new file or to standard output. An existing target, including a
// dangling link, is refused before any NewFile is made.
int runExport(const Options &o)
{
    CardDatabase db;
    if (!db.open(o.database, false))
        return fail(db.problem() + QStringLiteral(u"。没有导出。"));
    const bool toFile = !o.arguments.isEmpty();
    const QString target = toFile ? QFileInfo(o.arguments.first()).absoluteFilePath() : QString();
    if (toFile && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()))
        return fail(QStringLiteral(u"已有文件 %1，不会覆盖它。请换一个文件名，或者先把它移走。没有导出。")
                        .arg(shown(target)));
    std::unique_ptr<NewFile> file;
    if (toFile) {
        file = std::make_unique<NewFile>(target);
        if (!file->isValid())
            return fail(QStringLiteral(u"无法写入 %1：%2。没有导出。").arg(shown(target), file->reason()));
    }

    Progress progress(QStringLiteral(u"正在导出"));
    // Only the denominator of the progress line; the loop counts the rows it actually reads.
    const qint64 total = db.cardCount();
    CsvWriter writer(o.encoding);
    // Output collects in out, starting with whatever start returns for the chosen encoding.
    QByteArray out = writer.start();
    const QStringList columns = cardColumns();
    {
        const QByteArray header = columns.join(QLatin1Char(',')).toUtf8();
        // The header row goes through the same writer, so column names are quoted and encoded like
        // data; names holds their UTF-8 bytes for the views.
        CsvField fields[5];
        QList<QByteArray> names;
        for (int i = 0; i < 5; ++i) {
            names.append(columns.at(i).toUtf8());
            fields[i] = {false, viewOf(names.last())};
        }
        int bad = 0;
        writer.append(out, fields, 5, &bad);
    }
    sqlite3_stmt *stmt = nullptr;
    QStringList select;
    for (const QString &c : columns)
        select.append(QLatin1Char('"') + c + QLatin1Char('"'));
    // Column names are double-quoted as SQL identifiers, and ORDER BY rowid gives the record order
    // the help text promises.
    const QByteArray sql
        = QStringLiteral("SELECT %1 FROM hm ORDER BY rowid").arg(select.join(QLatin1Char(','))).toUtf8();
    if (sqlite3_prepare_v2(db.handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return fail(
            QStringLiteral(u"无法读取数据库 %1：%2。没有导出。").arg(shown(o.database), db.engineProblem()));
    qint64 count = 0;
    qint64 line = 2;
    int rc;
    CsvField fields[5];
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < 5; ++i) {
            // A SQL NULL becomes a default CsvField, which the writer emits as an empty field;
            // text uses its byte length from sqlite3_column_bytes.
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                fields[i] = {};
            } else {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                fields[i] = {false, std::string_view(text, size_t(sqlite3_column_bytes(stmt, i)))};
            }
        }
        int bad = 0;
        // append fails only when a field cannot be encoded, with bad set to that field's index;
        // the message names the row, column bad + 1 and the first character GBK cannot hold.
        if (!writer.append(out, fields, 5, &bad)) {
            const QString character = writer.firstUnrepresentable(fields[bad].utf8);
            sqlite3_finalize(stmt);
            return fail(QStringLiteral(u"第%1行 第%2列：“%3”中的字符“%4”无法用 GBK 表示。没有导出；请改用 "
                                       u"UTF-8 导出（不加 --encoding gbk）。")
                            .arg(line)
                            .arg(bad + 1)
                            .arg(columns.at(bad), character));
        }
        for (const CsvField &f : fields)
            for (const char c : f.utf8)
                line += c == '\n' ? 1 : 0;
        ++line;
        ++count;
        // A file gets the buffer once it reaches 1 MiB (1 << 20 bytes), which bounds memory; for
        // standard output out keeps growing until the end.
        if (file && out.size() >= (1 << 20)) {
            if (!file->write(out)) {
                sqlite3_finalize(stmt);
                return fail(
                    QStringLiteral(u"无法写入 %1：%2。没有导出。").arg(shown(target), file->reason()));
            }
            out.clear();
        }
        // The mask makes this true every 16384 cards, before the throttle in Progress applies.
        if ((count & 0x3fff) == 0)
            progress.show(count, total, QStringLiteral(u"张"));
    }
    sqlite3_finalize(stmt);
    // Anything but SQLITE_DONE means sqlite3_step stopped on an error rather than at the end.
    if (rc != SQLITE_DONE)
        return fail(QStringLiteral(u"读取数据库 %1 时出错：%2。没有导出。")
                        .arg(shown(o.database), db.engineProblem()));
    progress.show(count, total, QStringLiteral(u"张"));
    progress.end();
    // The rest of the buffer is written, then commit finishes the file.
    if (file) {
        if (!file->write(out) || !file->commit())
            return fail(QStringLiteral(u"无法写入 %1：%2。没有导出。").arg(shown(target), file->reason()));
        say(QStringLiteral(u"已导出 %1 张积分卡到 %2").arg(count).arg(shown(target)));
    } else {
        // Standard output gets the whole export at once, only when it is
        // complete.
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        if (std::fflush(stdout) != 0)
            return fail(QStringLiteral(u"无法写到标准输出。"));
    }
    return ok;
}

// The key under which card numbers count as the same: as a look-up finds
// them, the letters A to Z in either case.
std::string duplicateKey(std::string_view number)
{
    std::string key(number);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

// Imports a CSV file in two passes over the same bytes. The dry run opens the database with false,
// as the read-only subcommands do; a real import passes true.
int runImport(const Options &o)
{
    const QString source = QFileInfo(o.arguments.first()).absoluteFilePath();
    const QString nothing = QStringLiteral(u"没有导入任何积分卡。");
    CardDatabase db;
    if (!db.open(o.database, !o.dryRun))
        return fail(db.problem() + QStringLiteral(u"。") + nothing);

    const QFileInfo info(source);
    if (!info.exists())
        return fail(QStringLiteral(u"找不到文件 %1。").arg(shown(source)) + nothing);
    if (info.isDir())
        return fail(QStringLiteral(u"%1 是一个文件夹，不是 CSV 文件。").arg(shown(source)) + nothing);
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral(u"无法读取文件 %1：没有读取的权限。").arg(shown(source)) + nothing);
    QByteArray readBytes;
    // An empty file is not mapped and a failed mapping falls back to readAll. The mapping lasts as
    // long as file, which lives until the function returns, so views into bytes stay valid through
    // both passes.
    const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    std::string_view bytes;
    if (mapped) {
        bytes = std::string_view(reinterpret_cast<const char *>(mapped), size_t(file.size()));
    } else {
        readBytes = file.readAll();
        bytes = viewOf(readBytes);
    }

    CsvEncoding encoding = o.encoding;
    // A UTF-8 byte order mark overrides the default, is stripped before parsing, and contradicts
    // only an explicit --encoding gbk.
    if (bytes.substr(0, 3) == utf8Bom) {
        if (o.encodingGiven && o.encoding == CsvEncoding::Gbk)
            return fail(QStringLiteral(u"文件 %1 开头有 UTF-8 的字节顺序标记，却指定了 --encoding gbk。")
                            .arg(shown(source))
                + nothing);
        encoding = CsvEncoding::Utf8;
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        return fail(QStringLiteral(u"文件 %1 是 UTF-16 编码的；请另存为 UTF-8 或 GBK 编码的 CSV 文件。")
                        .arg(shown(source))
            + nothing);
    }
    const QString where = QStringLiteral(u"文件 %1 ").arg(shown(source));
    const QStringList columns = cardColumns();

    // First every row is checked, and nothing is written.
    std::unordered_map<std::string, qint64> firstLine;
    std::unordered_map<std::string, QList<qint64>> duplicates;
    QList<std::string> duplicateOrder;
    // How a number whose key differs (upper-case letters) was first written.
    std::unordered_map<std::string, std::string> spelled;
    auto spelling = [&](const std::string &key) {
        const auto it = spelled.find(key);
        return QString::fromStdString(it == spelled.end() ? key : it->second);
    };
    qint64 cards = 0;
    // About one card per 60 bytes: the table of numbers is made big enough
    // at once.
    firstLine.reserve(size_t(bytes.size() / 60));
    {
        Progress progress(QStringLiteral(u"正在检查"));
        CsvReader reader(encoding, bytes);
        std::vector<CsvField> fields;
        qint64 line = 0;
        bool header = true;
        while (reader.next(&fields, &line)) {
            if (header) {
                header = false;
                QStringList names;
                for (const CsvField &f : fields)
                    names.append(QString::fromUtf8(f.utf8.data(), qsizetype(f.utf8.size())));
                // The header must match the column names exactly, in the same order; its fault
                // carries column 0, meaning no particular column.
                if (names != columns)
                    return fail(where
                        + CsvFault{line, 0,
                            QStringLiteral(u"第一行应当是标题行：%1").arg(columns.join(QLatin1Char(',')))}
                              .message()
                        + QStringLiteral(u"。") + nothing);
                continue;
            }
            if (fields.size() != 5)
                return fail(where
                    + CsvFault{line, 0, QStringLiteral(u"应当有 5 列，实际有 %1 列").arg(fields.size())}
                          .message()
                    + QStringLiteral(u"。") + nothing);
            // Checks run in the order NUL, length, empty balance, and the first bad field ends the
            // whole import with nothing written. An unquoted empty balance (null) is allowed; a
            // quoted "" is not, which matches how export writes the two.
            for (int c = 0; c < 5; ++c) {
                const CsvField &f = fields[size_t(c)];
                QString reason;
                if (f.utf8.find('\0') != std::string_view::npos)
                    reason = QStringLiteral(u"“%1”含有空字符（NUL），只能保存文字").arg(columns.at(c));
                else if (const qint64 length = utf8Length(f.utf8); length > longestText)
                    reason = QStringLiteral(u"“%1”最多只能有 %2 个字符，这里有 %3 个")
                                 .arg(columns.at(c))
                                 .arg(longestText)
                                 .arg(length);
                else if (c == balanceColumn && !f.null && f.utf8.empty())
                    reason = QStringLiteral(u"“%1”不能是空文字（\"\"）；没有积分时请让这一栏完全空着")
                                 .arg(columns.at(c));
                if (!reason.isEmpty())
                    return fail(
                        where + CsvFault{line, c + 1, reason}.message() + QStringLiteral(u"。") + nothing);
            }
            const CsvField &number = fields[0];
            // Cards without a number are still imported and counted, but take no part in the
            // duplicate search.
            if (!number.null) {
                std::string key = duplicateKey(number.utf8);
                const auto [it, added] = firstLine.try_emplace(key, line);
                if (added && key != number.utf8)
                    spelled.emplace(key, std::string(number.utf8));
                if (!added) {
                    QList<qint64> &lines = duplicates[key];
                    if (lines.isEmpty()) {
                        lines.append(it->second);
                        duplicateOrder.append(key);
                    }
                    lines.append(line);
                }
            }
            // cards counts data rows, the header excluded; the dry run and the insert progress
            // report it.
            ++cards;
            if ((cards & 0x3fff) == 0)
                progress.show(reader.position(), qint64(bytes.size()), QStringLiteral(u"字节"));
        }
        // A parse fault from the reader is reported with its position. header still true here
        // means the file held no row at all.
        if (reader.failed())
            return fail(where + reader.fault().message() + QStringLiteral(u"。") + nothing);
        if (header)
            return fail(where + QStringLiteral(u"是空的，连标题行也没有。") + nothing);
    }

    // Duplicate card numbers are allowed, but a look-up finds only the first.
    const qint64 before = db.cardCount();
    QStringList listed;
    qint64 duplicateCount = 0;
    // Every duplicate is counted, but only the first 10 are listed; the warning adds "……" when
    // more were found.
    auto listDuplicate = [&](const QString &text) {
        ++duplicateCount;
        if (listed.size() < 10)
            listed.append(text);
    };
    for (const std::string &key : duplicateOrder) {
        QStringList lines;
        for (const qint64 l : duplicates[key])
            lines.append(QStringLiteral(u"第%1行").arg(l));
        listDuplicate(QStringLiteral(u"“%1”：%2").arg(spelling(key), lines.join(QStringLiteral(u"、"))));
    }
    if (before > 0) {
        sqlite3_stmt *stmt = nullptr;
        // The lower-case key compared under NOCASE finds any ASCII case variant. If prepare fails,
        // the lookup is skipped and only duplicates within the file are warned about.
        if (sqlite3_prepare_v2(
                db.handle(), "SELECT 1 FROM hm WHERE 积分卡号 COLLATE NOCASE = ? LIMIT 1", -1, &stmt, nullptr)
            == SQLITE_OK) {
            QList<std::pair<qint64, std::string>> present;
            for (const auto &[key, line] : firstLine) {
                // SQLITE_STATIC is enough because key outlives the step and reset that use it.
                sqlite3_bind_text(stmt, 1, key.data(), int(key.size()), SQLITE_STATIC);
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    present.append({line, key});
                sqlite3_reset(stmt);
            }
            // Pairs compare by line first, so numbers already in the database are listed in file
            // order.
            std::sort(present.begin(), present.end());
            for (const auto &[line, key] : present)
                listDuplicate(QStringLiteral(u"“%1”：第%2行，数据库中已有").arg(spelling(key)).arg(line));
        }
        sqlite3_finalize(stmt);
    }
    if (duplicateCount > 0)
        warn(QStringLiteral(u"%1 个积分卡号重复（允许，但按卡号查询只能找到第一张）：%2%3")
                 .arg(duplicateCount)
                 .arg(listed.join(QStringLiteral(u"；")),
                     duplicateCount > listed.size() ? QStringLiteral(u"……") : QString()));

    // The dry run stops before any write; duplicates only warn, so it still succeeds.
    if (o.dryRun) {
        say(QStringLiteral(u"检查通过：%1 中的 %2 张积分卡都可以导入（--dry-run：没有写入数据库）。")
                .arg(shown(source))
                .arg(cards));
        return ok;
    }

    // Then all cards in one transaction. The card number's index takes the
    // new numbers out of order; a page cache that holds it (up to 64 MB,
    // about a million cards) keeps that from rereading its pages.
    sqlite3 *h = db.handle();
    // A negative cache_size is in KiB, so -65536 is 64 MiB; a failure here is ignored because it
    // only affects speed.
    sqlite3_exec(h, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    // IMMEDIATE takes the write lock at once, so a database another writer holds fails here before
    // any row is inserted.
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(
            QStringLiteral(u"无法写入数据库 %1：%2。").arg(shown(o.database), db.engineProblem()) + nothing);
    sqlite3_stmt *insert = nullptr;
    const char *insertSql
        = "INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) VALUES (?, ?, ?, ?, ?)";
    QString failure;
    // A prepare failure is kept in failure, so the loop below never runs and the shared rollback
    // path reports it.
    if (sqlite3_prepare_v2(h, insertSql, -1, &insert, nullptr) != SQLITE_OK)
        failure = QStringLiteral(u"无法写入数据库 %1：%2。").arg(shown(o.database), db.engineProblem());
    {
        Progress progress(QStringLiteral(u"正在导入"));
        CsvReader reader(encoding, bytes);
        std::vector<CsvField> fields;
        qint64 line = 0;
        qint64 done = 0;
        bool header = true;
        while (failure.isEmpty() && reader.next(&fields, &line)) {
            if (header) {
                header = false;
                continue;
            }
            for (int c = 0; c < 5; ++c) {
                const CsvField &f = fields[size_t(c)];
                // The bytes behind each view outlive the step, which is why SQLITE_STATIC is
                // enough.
                if (f.null)
                    sqlite3_bind_null(insert, c + 1);
                else
                    sqlite3_bind_text(insert, c + 1, f.utf8.data(), int(f.utf8.size()), SQLITE_STATIC);
            }
            const int rc = sqlite3_step(insert);
            if (rc != SQLITE_DONE) {
                // rc & 0xff takes the primary result code out of an extended one, so any
                // constraint variant gets the rule message with SQLite's own text.
                const QString engine = (rc & 0xff) == SQLITE_CONSTRAINT
                    ? QStringLiteral(u"数据库的规则拒绝了这张卡（%1）")
                          .arg(QString::fromUtf8(sqlite3_errmsg(h)))
                    : db.engineProblem();
                failure = where + CsvFault{line, 0, engine}.message() + QStringLiteral(u"。");
            }
            // Reset before the next row's binds.
            sqlite3_reset(insert);
            if ((++done & 0x3fff) == 0)
                progress.show(done, cards, QStringLiteral(u"张"));
        }
        progress.show(done, cards, QStringLiteral(u"张"));
    }
    sqlite3_finalize(insert);
    // COMMIT only when every row went in; a failed COMMIT becomes the failure too.
    if (failure.isEmpty() && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        failure = QStringLiteral(u"无法写入数据库 %1：%2。").arg(shown(o.database), db.engineProblem());
    if (!failure.isEmpty()) {
        // sqlite3_get_autocommit is zero while a transaction is open, so ROLLBACK runs only when
        // one is left to undo.
        if (!sqlite3_get_autocommit(h))
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(failure + nothing);
    }
    say(QStringLiteral(u"已从 %1 导入 %2 张积分卡；数据库中现有 %3 张。")
            .arg(shown(source))
            .arg(cards)
            .arg(db.cardCount()));
    return ok;
}

// Resets the login password to the default after a safety copy; without that copy the password is
// left alone.
int runResetPassword(const Options &o)
{
    CardDatabase db;
    if (!db.open(o.database, true))
        return fail(db.problem() + QStringLiteral(u"。口令没有改变。"));
    QString reason;
    const QString safety = timedBackupPath(o.database, &reason);
    if (safety.isEmpty() || !copyWithProgress(o.database, safety, &reason))
        return fail(QStringLiteral(u"无法先备份数据库：%1。口令没有改变。").arg(reason));
    // The login reads the first row of dl; it gets the default password's
    // digest (a table without a row gets one).
    const QByteArray digest = saltedPasswordDigest(defaultPassword()).toUtf8();
    sqlite3 *h = db.handle();
    sqlite3_stmt *stmt = nullptr;
    // The UPDATE changes only the row with the lowest rowid, and the INSERT adds a row only when
    // dl is empty. With rows present the second statement selects nothing; on an empty table the
    // first changes nothing and the second adds one.
    const char *sql = "UPDATE dl SET ma = ?1 WHERE rowid = (SELECT min(rowid) FROM dl)";
    int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Both statements bind the digest as ?1; the loop stops at the first statement that fails,
    // leaving rc set.
    for (const char *statement : {sql, "INSERT INTO dl (ma) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM dl)"}) {
        if (rc != SQLITE_OK)
            break;
        rc = sqlite3_prepare_v2(h, statement, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, digest.constData(), int(digest.size()), SQLITE_STATIC);
            // A step that ends in anything but SQLITE_DONE turns into the connection's current
            // error code.
            rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(h);
        }
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Taken before ROLLBACK, which could change the connection's error text.
        const QString why = db.engineProblem();
        if (!sqlite3_get_autocommit(h))
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(QStringLiteral(u"无法重设口令：%1。口令没有改变。").arg(why));
    }
    say(QStringLiteral(u"登录口令已重设为默认口令 %1，请登录后立即修改口令。重设前的数据库保存在 %2")
            .arg(defaultPassword(), shown(safety)));
    return ok;
}

// Converts a legacy file into a new database. The reader program must sit in the executable's
// folder; both file arguments are made absolute, and Options.database is not used.
int runConvertLegacy(const Options &o)
{
    const QString reader = QDir(QCoreApplication::applicationDirPath()).filePath(legacyReaderFileName());
    const QString target = QFileInfo(o.arguments.at(1)).absoluteFilePath();
    Progress progress(QStringLiteral(u"正在转换"));
    const LegacyResult result = convertLegacyFile(QFileInfo(o.arguments.at(0)).absoluteFilePath(), target,
        reader, [&](qint64 cards, qint64 total) { progress.show(cards, total, QStringLiteral(u"张")); });
    progress.end();
    if (!result.ok())
        return fail(result.message());
    say(result.message() + QStringLiteral(u"新数据库：%1").arg(shown(target)));
    return ok;
}

// Copies the database to a server. The scope closes this connection before copyFileToServer opens
// its own.
int runCopyToServer(const Options &o)
{
    {
        // The same check of the file as every other subcommand's, with its
        // messages; the copy then reads it on a connection of its own.
        CardDatabase db;
        if (!db.open(o.database, false))
            return fail(db.problem() + QStringLiteral(u"。没有复制。"));
    }
    Progress progress(QStringLiteral(u"正在复制"));
    // The connection string is passed through as given, not treated as a path.
    const ServerCopyResult result = copyFileToServer(o.database, o.arguments.first(),
        [&](qint64 cards, qint64 total) { progress.show(cards, total, QStringLiteral(u"张")); });
    progress.end();
    if (!result.ok)
        return fail(result.message());
    say(result.message()
        + QStringLiteral(u"要让程序使用这个服务器，在数据目录中写 %1，或者用 tolu-cards --server 启动程序。")
              .arg(serverSettingsFileName()));
    return ok;
}

} // namespace

// Parses, validates and dispatches one command line. QCommandLineParser::parse skips the first
// element, so arguments must start with the program name.
int runAdmin(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Options may follow the subcommand and its arguments, as in: export out.csv --encoding gbk.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("file"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QString(), QStringLiteral("folder"));
    const QCommandLineOption encoding(QStringLiteral("encoding"), QString(), QStringLiteral("encoding"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({db, dataDir, encoding, dryRun, help});
    // parse fails on an unknown option or a missing value; a one-letter name is shown with a
    // single dash, others with two.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(
                QStringLiteral(u"未知的选项：%1")
                    .arg((unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"))
                        + unknown.first()));
        return usageError(
            QStringLiteral(u"选项后面缺少它的值（--db 文件、--data-dir 文件夹、--encoding 编码）"));
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        if (parser.isSet(help)) {
            print(stdout, generalHelp());
            return ok;
        }
        return usageError(QStringLiteral(u"缺少子命令"));
    }
    QString name = positional.takeFirst();
    // help alone prints the general help; help NAME prints that subcommand's help, and any further
    // arguments are ignored.
    if (name == QLatin1String("help")) {
        if (positional.isEmpty()) {
            print(stdout, generalHelp());
            return ok;
        }
        name = positional.takeFirst();
        const Subcommand *s = findSubcommand(name);
        if (!s)
            return usageError(QStringLiteral(u"未知的子命令：%1").arg(name));
        print(stdout, subcommandHelp(*s));
        return ok;
    }
    Options o;
    o.subcommand = findSubcommand(name);
    if (!o.subcommand)
        return usageError(QStringLiteral(u"未知的子命令：%1").arg(name));
    const Subcommand &s = *o.subcommand;
    // --help is handled before the argument count checks, so import --help works without a file
    // name.
    if (parser.isSet(help)) {
        print(stdout, subcommandHelp(s));
        return ok;
    }
    // convert-legacy with one argument lacks one; backup with two reports the second,
    // positional.at(1), as extra.
    if (positional.size() < s.leastArguments)
        return usageError(QStringLiteral(u"%1 缺少参数：tolu-cards-admin %2").arg(name, synopsis(s)));
    if (positional.size() > s.mostArguments)
        return usageError(QStringLiteral(u"多余的参数：%1").arg(positional.at(s.mostArguments)));
    for (const QString &argument : std::as_const(positional))
        if (argument.isEmpty())
            return usageError(QStringLiteral(u"文件名不能是空的"));
    o.arguments = positional;
    // values returns every occurrence, so a repeated option is refused even when the repeats
    // match.
    for (const QCommandLineOption *single : {&db, &dataDir, &encoding})
        if (parser.values(*single).size() > 1)
            return usageError(QStringLiteral(u"选项 --%1 只能写一次").arg(single->names().first()));
    if (parser.isSet(encoding) && !s.encoding)
        return usageError(QStringLiteral(u"子命令 %1 没有选项 --encoding").arg(name));
    if (parser.isSet(dryRun) && !s.dryRun)
        return usageError(QStringLiteral(u"子命令 %1 没有选项 --dry-run").arg(name));
    // The table has no flag for these two options, so convert-legacy is checked by name here.
    if ((parser.isSet(db) || parser.isSet(dataDir)) && name == QLatin1String("convert-legacy"))
        return usageError(
            QStringLiteral(u"子命令 convert-legacy 不处理程序的数据库，没有选项 --db 和 --data-dir"));
    if (parser.isSet(db) && parser.isSet(dataDir))
        return usageError(QStringLiteral(u"--db 和 --data-dir 只能用一个"));
    if ((parser.isSet(db) && parser.value(db).isEmpty())
        || (parser.isSet(dataDir) && parser.value(dataDir).isEmpty()))
        return usageError(QStringLiteral(u"--db 和 --data-dir 后面要写文件或文件夹的名字"));
    if (parser.isSet(encoding)) {
        // Lower-casing accepts UTF-8, GBK or CP936 in any case.
        const QString value = parser.value(encoding).toLower();
        if (value == QLatin1String("utf-8") || value == QLatin1String("utf8"))
            o.encoding = CsvEncoding::Utf8;
        else if (value == QLatin1String("gbk") || value == QLatin1String("cp936"))
            o.encoding = CsvEncoding::Gbk;
        else
            return usageError(
                QStringLiteral(u"未知的编码：%1（可以用 utf-8 或 gbk）").arg(parser.value(encoding)));
        o.encodingGiven = true;
    }
    o.dryRun = parser.isSet(dryRun);
    // Resolved for every subcommand, including convert-legacy, which ignores it; with neither
    // option given chooseDataFolder picks the folder.
    o.database = databasePath(parser.value(db), parser.value(dataDir));

    if (name == QLatin1String("backup"))
        return runBackup(o);
    if (name == QLatin1String("restore"))
        return runRestore(o);
    if (name == QLatin1String("check"))
        return runCheck(o);
    if (name == QLatin1String("export"))
        return runExport(o);
    if (name == QLatin1String("import"))
        return runImport(o);
    if (name == QLatin1String("reset-password"))
        return runResetPassword(o);
    if (name == QLatin1String("copy-to-server"))
        return runCopyToServer(o);
    // findSubcommand has already accepted the name, so convert-legacy is the only one left.
    return runConvertLegacy(o);
}
