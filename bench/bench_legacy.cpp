// Converting an old card file (Jet 3) of 1,000 and 100,000 cards, beside
// the same data moved by libmdb's own tool and a bulk insert:
//
//   Convert        convertLegacyFile(): two runs of tolu-legacy-reader (dl,
//                  hm), the rows into a new database made from the template,
//                  synced, checked (integrity_check, counts, every value
//                  read back), linked in under its name;
//   ExportInsert   mdb-export of dl and hm into files, then those files'
//                  rows inserted into a copy of the template with one
//                  prepared statement in one transaction, and the file and
//                  its folder synced.
//
// Each repetition runs both, taking turns at going first, so that both meet
// the same load of a shared machine. After Google Benchmark's own output
// two tables give, for each side, the median over the repetitions with the
// lowest and highest run: wall-clock time, and the processor time of the
// process and its child processes (steadier when other programs compete for
// the processor, but blind to waiting for the disk). Beside them the ratio
// of the medians and the time per card at 100,000 against 1,000 cards.
//
//   tolu-bench-legacy [--benchmark_repetitions=N]
//
// The old files are written once by the tests' Jet 3 writer into the cache
// folder (see BenchFiles.h); each run converts into a new file that is
// removed afterwards.

#include "BenchFiles.h"

#include "data/TemplateDatabase.h"
#include "legacy/ConvertLegacy.h"
#include "legacy/JetWriter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const qint64 sizes[] = {1000, 100000};

QString oldFile(qint64 cards)
{
    const QString path = QDir(bench::cacheDir()).filePath(QStringLiteral("legacy-%1.mdb").arg(cards));
    if (QFileInfo::exists(path))
        return path;
    QList<jet3::Row> rows;
    rows.reserve(cards);
    for (qint64 i = 1; i <= cards; ++i)
        rows.append({bench::cardNumber(i), QStringLiteral(u"用户%1").arg(i),
            QStringLiteral(u"2010年09月25日 12时58分26秒"), QStringLiteral(u"备注%1").arg(i),
            QString::number(i % 1000)});
    QList<jet3::Table> tables = jet3::templateTables();
    tables[1].rows = rows;
    QString error;
    const QString temporary = path + QStringLiteral(".part");
    if (!jet3::write(temporary, tables, &error) || !QFile::rename(temporary, path)) {
        std::fprintf(stderr, "bench: cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        std::exit(2);
    }
    return path;
}

QString target() { return QDir(bench::cacheDir()).filePath(QStringLiteral("converted.mdb")); }

void removeTarget()
{
    QFile::remove(target());
    QFile::remove(target() + QStringLiteral(".dl.txt"));
    QFile::remove(target() + QStringLiteral(".hm.txt"));
}

// One side's time: wall clock, and the processor time of this process and
// its child processes (the readers, mdb-export), which the other programs
// on a busy machine disturb far less.
struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMsSoFar()
{
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

template<class Work>
bool measure(Sample *sample, Work work)
{
    QElapsedTimer clock;
    const double cpu = cpuMsSoFar();
    clock.start();
    const bool ok = work();
    sample->wallMs = clock.nsecsElapsed() / 1e6;
    sample->cpuMs = cpuMsSoFar() - cpu;
    removeTarget();
    return ok;
}

bool convertOnce(const QString &old, qint64 cards)
{
    const LegacyResult result = convertLegacyFile(old, target(), QStringLiteral(TOLU_LEGACY_READER));
    if (!result.ok())
        std::fprintf(stderr, "bench: %s\n", qPrintable(result.message()));
    return result.ok() && result.cards == cards;
}

bool exportTable(const QString &old, const QString &table, const QString &out)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDB_JET3_CHARSET"), QStringLiteral("CP936"));
    tool.setProcessEnvironment(environment);
    tool.setStandardOutputFile(out);
    tool.start(QStringLiteral("mdb-export"),
        {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("\t"), old, table});
    return tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The rows of an export file into table, one prepared statement.
bool insertRows(sqlite3 *db, const QString &file, const char *sql, int columns, qint64 *count)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &insert, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    const QByteArray all = in.readAll();
    for (const QByteArray &line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> values = line.split('\t');
        for (int i = 0; i < columns; ++i) {
            const QByteArray value = values.value(i);
            sqlite3_bind_text(insert, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        }
        ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        ++*count;
    }
    sqlite3_finalize(insert);
    return ok;
}

bool exportInsertOnce(const QString &old, qint64 cards)
{
    const QByteArray templateBytes = templateDatabase();
    const QString dlText = target() + QStringLiteral(".dl.txt");
    const QString hmText = target() + QStringLiteral(".hm.txt");
    if (!exportTable(old, QStringLiteral("dl"), dlText) || !exportTable(old, QStringLiteral("hm"), hmText))
        return false;

    QFile file(target());
    if (!file.open(QIODevice::WriteOnly) || file.write(templateBytes) != templateBytes.size())
        return false;
    file.close();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(target()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    qint64 logins = 0, rows = 0;
    bool ok = sqlite3_exec(db,
                  "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; BEGIN; DELETE FROM dl; DELETE "
                  "FROM hm;",
                  nullptr, nullptr, nullptr)
        == SQLITE_OK;
    ok = ok && insertRows(db, dlText, "INSERT INTO dl (ma) VALUES (?)", 1, &logins);
    ok = ok
        && insertRows(db, hmText,
            "INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) VALUES (?, ?, ?, ?, ?)", 5, &rows);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    // Durable as the converted file is: its content, then its folder entry.
    for (const QString &path : {target(), QFileInfo(target()).absolutePath()}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ok = ok && fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    return ok && rows == cards;
}

// Every sample, per side and size.
std::map<std::string, std::map<qint64, std::vector<Sample>>> samples;

// One repetition runs both sides, in turns first, so that both meet the
// same load of the machine.
void pair(benchmark::State &state, qint64 cards)
{
    const QString old = oldFile(cards);
    removeTarget();
    static int turn = 0;
    for (auto _ : state) {
        Sample ours, theirs;
        const bool convertFirst = turn++ % 2 == 0;
        bool ok = true;
        for (int side = 0; side < 2 && ok; ++side) {
            if ((side == 0) == convertFirst)
                ok = measure(&ours, [&] { return convertOnce(old, cards); });
            else
                ok = measure(&theirs, [&] { return exportInsertOnce(old, cards); });
        }
        if (!ok)
            return state.SkipWithError("a run failed");
        samples["Convert"][cards].push_back(ours);
        samples["ExportInsert"][cards].push_back(theirs);
        state.SetIterationTime((ours.wallMs + theirs.wallMs) / 1000.0);
    }
}

bench::Figure of(const std::vector<Sample> &all, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample &sample : all)
        values.push_back(sample.*field);
    return bench::figure(values);
}

void printTable(const char *what, double Sample::*field)
{
    std::printf("\n%s, milliseconds: median of the repetitions (lowest-highest)\n\n"
                "| cards | Convert | ExportInsert | ratio | Convert per card, 100k / 1k |\n"
                "|---:|---:|---:|---:|---:|\n",
        what);
    for (const qint64 cards : sizes) {
        const bench::Figure ours = of(samples["Convert"][cards], field);
        const bench::Figure theirs = of(samples["ExportInsert"][cards], field);
        std::string scale;
        if (cards == sizes[1]) {
            const bench::Figure small = of(samples["Convert"][sizes[0]], field);
            if (small.median > 0)
                scale = QString::number(
                    (ours.median / double(cards)) / (small.median / double(sizes[0])), 'f', 2)
                            .toStdString();
        }
        std::printf("| %lld | %.1f (%.1f-%.1f) | %.1f (%.1f-%.1f) | %.2f | %s |\n",
            static_cast<long long>(cards), ours.median, ours.low, ours.high, theirs.median, theirs.low,
            theirs.high, theirs.median > 0 ? ours.median / theirs.median : 0.0, scale.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const qint64 cards : sizes) {
        oldFile(cards); // written once, before any timing
        const std::string name = "Convert+ExportInsert/" + std::to_string(cards);
        benchmark::RegisterBenchmark(name.c_str(), pair, cards)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(cards >= 100000 ? 11 : 31);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable("Wall clock", &Sample::wallMs);
    printTable("Processor time of the process and its children", &Sample::cpuMs);
    removeTarget();
    return 0;
}
