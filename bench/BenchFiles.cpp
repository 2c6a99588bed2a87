/*
 * Builds cached card databases for the benchmarks. cardFile writes the program's template to a
 * temporary file, refills its table hm through SQLite when another size is wanted, then renames it
 * into the cacheDir folder. WorkCopy copies such a file for benchmarks that write. The other
 * helpers pick scattered card numbers, drop or reload a file's cached pages, summarise repetition
 * times and extend the command line.
 */
#include "BenchFiles.h"

#include "data/TemplateDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace bench {

namespace {

// Any failure ends the whole run with exit status 2, after one line on standard error.
[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(what));
    std::exit(2);
}

void check(sqlite3 *db, int rc, const char *what)
{
    // SQLITE_DONE counts as success because sqlite3_step returns it when an INSERT completes.
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        die(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

void fillCards(const QString &path, qint64 cards)
{
    sqlite3 *db = nullptr;
    check(db, sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        "open");
    // Syncing is off and the cache is 64 MiB, since negative sizes count KiB. The table's existing
    // rows are deleted, and all inserts share one transaction.
    check(db,
        sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = -65536; DELETE FROM hm; BEGIN;",
            nullptr, nullptr, nullptr),
        "prepare the table");
    sqlite3_stmt *insert = nullptr;
    check(
        db, sqlite3_prepare_v2(db, "INSERT INTO hm VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr), "prepare");
    const QByteArray date = QStringLiteral(u"2010年09月25日 12时58分26秒").toUtf8();
    for (qint64 i = 1; i <= cards; ++i) {
        const QByteArray number = cardNumber(i).toUtf8();
        const QByteArray name = (QStringLiteral(u"用户") + QString::number(i)).toUtf8();
        const QByteArray remark = (QStringLiteral(u"备注") + QString::number(i)).toUtf8();
        // The balance cycles below 1000: card 1234 gets 234.
        const QByteArray balance = QByteArray::number(i % 1000);
        // SQLITE_TRANSIENT makes SQLite copy each value, as these arrays are rebuilt every turn.
        sqlite3_bind_text(insert, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, date.constData(), int(date.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, remark.constData(), int(remark.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, balance.constData(), int(balance.size()), SQLITE_TRANSIENT);
        check(db, sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // VACUUM after the commit compacts the file before it is renamed into the cache.
    check(db, sqlite3_exec(db, "COMMIT; VACUUM;", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
}

} // namespace

QString cacheDir()
{
    const QByteArray fromEnv = qgetenv("TOLU_BENCH_DIR");
    const QString dir = fromEnv.isEmpty() ? QDir::temp().filePath(QStringLiteral("tolu-bench"))
                                          : QString::fromLocal8Bit(fromEnv);
    // mkpath also succeeds when the folder already exists, so every call may run it.
    if (!QDir().mkpath(dir))
        die(QStringLiteral("cannot create %1").arg(dir));
    return dir;
}

QString cardNumber(qint64 i) { return QString::number(i); }

QString cardFile(qint64 cards)
{
    const QString path = QDir(cacheDir()).filePath(QStringLiteral("cards-%1.mdb").arg(cards));
    // An existing file is taken as complete. Builds go to a .tmp name and are renamed only once
    // finished, so an interrupted build leaves nothing at this path.
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "bench: building %s (once)...\n", qPrintable(path));
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    const QByteArray bytes = templateDatabase();
    QFile file(temporary);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        die(QStringLiteral("cannot write %1").arg(temporary));
    file.close();
    // With 4 cards the template is used unchanged; any other count replaces its rows with cards 1
    // to cards.
    if (cards != 4)
        fillCards(temporary, cards);
    if (!QFile::rename(temporary, path))
        die(QStringLiteral("cannot rename %1").arg(temporary));
    return path;
}

// The process id keeps parallel runs apart, and the tag keeps copies of one size within a run
// apart.
WorkCopy::WorkCopy(qint64 cards, const QString &tag)
    : m_path(QDir(cacheDir())
                 .filePath(QStringLiteral("work-%1%2-%3.mdb")
                               .arg(cards)
                               .arg(tag)
                               .arg(QCoreApplication::applicationPid())))
{
    // A leftover file is removed first, because QFile::copy does not overwrite an existing target.
    QFile::remove(m_path);
    if (!QFile::copy(cardFile(cards), m_path))
        die(QStringLiteral("cannot copy to %1").arg(m_path));
}

WorkCopy::~WorkCopy()
{
    QFile::remove(m_path);
    QFile::remove(m_path + QStringLiteral("-journal"));
}

const QStringList &cardColumns()
{
    static const QStringList columns = {QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"),
        QStringLiteral(u"开卡日期"), QStringLiteral(u"备注"), QStringLiteral(u"当前积分")};
    return columns;
}

// With 10 cards: n = 0 gives card 1, n = 1 gives 1 + 7919 % 10 = 10, and n = 2 gives 1 + 15838 %
// 10 = 9.
QString scatteredCard(qint64 n, qint64 cards) { return cardNumber(1 + (n * 7919) % cards); }

double dropFromPageCache(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Dirty pages are not dropped: the file is synced first.
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    double cached = -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const long page = ::sysconf(_SC_PAGESIZE);
    // An empty file is not mapped, so its share stays -1.
    void *map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        // mincore fills one byte per page, with bit 0 set when the page is resident. The count
        // rounds up, so a 10,000-byte file with 4,096-byte pages has 3 entries.
        std::vector<unsigned char> resident(size_t((size + page - 1) / page));
        if (::mincore(map, size_t(size), resident.data()) == 0)
            cached = double(std::count_if(resident.begin(), resident.end(), [](unsigned char r) {
                return r & 1;
            })) / double(resident.size());
        ::munmap(map, size_t(size));
    }
    ::close(fd);
    return cached;
#else
    Q_UNUSED(path);
    return -1;
#endif
}

void readThrough(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Reads and discards 1 MiB chunks; a file that will not open is skipped silently.
    while (!file.read(1 << 20).isEmpty()) { }
}

Figure figure(std::vector<double> times)
{
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    // Example: times 4, 1, 3, 2 sort to 1, 2, 3, 4. The even count gives median (2 + 3) / 2 = 2.5
    // and spread (4 - 1) / 2.5 = 1.2.
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return {median, median > 0 ? (times.back() - times.front()) / median : 0, times.front(), times.back()};
}

std::vector<char *> withRepetitions(int argc, char **argv, int repetitions)
{
    // Both strings are static because the returned vector points into them; repeat is rewritten on
    // each call.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static std::string repeat;
    repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::vector<char *> args(argv, argv + argc);
    const auto given = [&](const char *flag) {
        return std::any_of(
            args.begin(), args.end(), [flag](const char *a) { return std::strstr(a, flag) == a; });
    };
    // Flags go in at position 1, after the program name. A flag counts as given when any argument
    // starts with it.
    if (!given("--benchmark_enable_random_interleaving"))
        args.insert(args.begin() + 1, interleave);
    if (!given("--benchmark_repetitions"))
        args.insert(args.begin() + 1, repeat.data());
    return args;
}

} // namespace bench
