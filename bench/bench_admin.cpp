// The administration command's long chores at 100,000 and 1,000,000 cards,
// each beside the sqlite3 command-line shell doing the same on the same
// file, both run as processes:
//
//   Export   tolu-cards-admin export FILE   beside  .mode csv / .headers on /
//            .output FILE / SELECT * FROM hm
//   Import   tolu-cards-admin import FILE   beside  .mode csv / .import --skip 1
//            FILE hm (both into an empty copy of the template, with its
//            index and rules; ours checks every row first)
//   Backup   tolu-cards-admin backup FILE   beside  .backup FILE
//
// and the card window's daily backup (makeDailyBackup(), in this process)
// beside the shell's .backup.
//
// Each repetition runs every pair, the two sides taking turns at going
// first, so that both meet the same load of a shared machine. After Google
// Benchmark's own output a table gives, per chore and size, the median
// wall-clock time over the repetitions with the lowest and highest run, the
// ratio of the medians, and ours per card at 1,000,000 against 100,000.
//
//   tolu-bench-admin [--benchmark_repetitions=N]
//
// The databases come from the benchmarks' cache folder (BenchFiles.h); the
// CSV files to import are exported once into it.

#include "BenchFiles.h"

#include "data/Backup.h"
#include "data/TemplateDatabase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const qint64 sizes[] = {100000, 1000000};

QString cached(const QString &name) { return QDir(bench::cacheDir()).filePath(name); }
QString output() { return cached(QStringLiteral("admin-output")); }

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(what));
    std::exit(2);
}

void clearOutput()
{
    QDir(output()).removeRecursively();
    QDir().mkpath(output());
}

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(program),
            process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool admin(const QStringList &arguments) { return run(QStringLiteral(TOLU_ADMIN), arguments); }
bool shell(const QString &database, const QByteArray &commands)
{
    return run(
        QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), database}, commands);
}

// The template without its cards, to import into.
void writeEmptyDatabase(const QString &path)
{
    QFile::remove(path);
    QFile file(path);
    const QByteArray bytes = templateDatabase();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        die(QStringLiteral("cannot write %1").arg(path));
    file.close();
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    if (sqlite3_exec(db, "DELETE FROM hm", nullptr, nullptr, nullptr) != SQLITE_OK)
        die(QStringLiteral("cannot empty %1").arg(path));
    sqlite3_close(db);
}

// The CSV of a database's cards, exported once.
QString csvOf(qint64 cards)
{
    const QString path = cached(QStringLiteral("cards-%1.csv").arg(cards));
    if (!QFileInfo::exists(path)
        && !admin({QStringLiteral("--db"), bench::cardFile(cards), QStringLiteral("export"), path}))
        die(QStringLiteral("cannot export %1 cards").arg(cards));
    return path;
}

// One side of a pair: preparation (not timed), then the chore.
struct Side {
    std::function<void()> prepare;
    std::function<bool()> work;
};

struct Pair {
    std::string name;
    Side ours, theirs;
};

std::vector<Pair> pairsFor(qint64 cards)
{
    const QString source = bench::cardFile(cards);
    const QString csv = csvOf(cards);
    const QString target = QDir(output()).filePath(QStringLiteral("target"));
    const QByteArray targetBytes = QFile::encodeName(target);
    const QString importInto = QDir(output()).filePath(QStringLiteral("import.mdb"));
    const auto fresh = [=] { clearOutput(); };
    const auto freshEmpty = [=] {
        clearOutput();
        writeEmptyDatabase(importInto);
    };
    return {
        {"Export",
            {fresh,
                [=] {
                    return admin({QStringLiteral("--db"), source, QStringLiteral("export"), target});
                }},
            {fresh,
                [=] {
                    return shell(
                        source, ".mode csv\n.headers on\n.output '" + targetBytes + "'\nSELECT * FROM hm;\n");
                }}},
        {"Import",
            {freshEmpty,
                [=] {
                    return admin({QStringLiteral("--db"), importInto, QStringLiteral("import"), csv});
                }},
            {freshEmpty,
                [=] {
                    return shell(
                        importInto, ".mode csv\n.import --skip 1 '" + QFile::encodeName(csv) + "' hm\n");
                }}},
        {"Backup",
            {fresh,
                [=] {
                    return admin({QStringLiteral("--db"), source, QStringLiteral("backup"), target});
                }},
            {fresh, [=] { return shell(source, ".backup '" + targetBytes + "'\n"); }}},
        {"DailyBackup",
            {fresh,
                [=] {
                    // As the card window does it, with the database in a folder
                    // of its own (the backup goes into backups/ beside it).
                    const QString folder = QDir(output()).filePath(QStringLiteral("shop"));
                    QDir().mkpath(folder);
                    const QString database = QDir(folder).filePath(QStringLiteral("toludatayinba.mdb"));
                    if (!QFile::link(source, database))
                        return false;
                    return makeDailyBackup(database, QDate(2026, 12, 13)).outcome == DailyBackup::Made;
                }},
            {fresh, [=] { return shell(source, ".backup '" + targetBytes + "'\n"); }}},
    };
}

// Milliseconds per chore, side ("ours", "sqlite3") and size.
std::map<std::string, std::map<std::string, std::map<qint64, std::vector<double>>>> samples;
std::vector<std::string> chores;

void repetition(benchmark::State &state, qint64 cards)
{
    const std::vector<Pair> pairs = pairsFor(cards);
    static int turn = 0;
    for (auto _ : state) {
        double total = 0;
        for (const Pair &pair : pairs) {
            if (std::find(chores.begin(), chores.end(), pair.name) == chores.end())
                chores.push_back(pair.name);
            const bool oursFirst = turn++ % 2 == 0;
            for (int i = 0; i < 2; ++i) {
                const bool ours = (i == 0) == oursFirst;
                const Side &side = ours ? pair.ours : pair.theirs;
                side.prepare();
                QElapsedTimer clock;
                clock.start();
                if (!side.work())
                    return state.SkipWithError("a run failed");
                const double ms = clock.nsecsElapsed() / 1e6;
                samples[pair.name][ours ? "ours" : "sqlite3"][cards].push_back(ms);
                total += ms;
            }
        }
        state.SetIterationTime(total / 1000.0);
    }
    clearOutput();
}

void printTable()
{
    std::printf("\nWall clock, milliseconds: median of the repetitions (lowest-highest)\n\n"
                "| chore | cards | tolu-cards-admin | sqlite3 shell | ratio | ours per card, 1M / 100k |\n"
                "|---|---:|---:|---:|---:|---:|\n");
    for (const std::string &chore : chores) {
        for (const qint64 cards : sizes) {
            const bench::Figure ours = bench::figure(samples[chore]["ours"][cards]);
            const bench::Figure theirs = bench::figure(samples[chore]["sqlite3"][cards]);
            std::string scale;
            if (cards == sizes[1]) {
                const bench::Figure small = bench::figure(samples[chore]["ours"][sizes[0]]);
                if (small.median > 0)
                    scale = QString::number(
                        (ours.median / double(cards)) / (small.median / double(sizes[0])), 'f', 2)
                                .toStdString();
            }
            std::printf("| %s | %lld | %.0f (%.0f-%.0f) | %.0f (%.0f-%.0f) | %.2f | %s |\n", chore.c_str(),
                static_cast<long long>(cards), ours.median, ours.low, ours.high, theirs.median, theirs.low,
                theirs.high, theirs.median > 0 ? ours.median / theirs.median : 0.0, scale.c_str());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const qint64 cards : sizes) {
        csvOf(cards); // the files are made once, before any timing
        const std::string name = "AdminBesideShell/" + std::to_string(cards);
        benchmark::RegisterBenchmark(name.c_str(), repetition, cards)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(cards >= 1000000 ? 5 : 9);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
