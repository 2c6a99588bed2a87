// Every record-source operation at 1,000, 100,000 and 1,000,000 cards,
// beside the same work done directly with SQLite's C API on the same file,
// in one run. After Google Benchmark's own output two tables give, from the
// wall-clock time of every repetition, the medians, how widely the
// repetitions spread, and the ratios that matter: record source / direct
// SQLite, and 1,000,000 cards / 1,000 cards; the second table weighs the
// look-up under other page-cache and memory-map settings, the same on both
// sides.
//
//   tolu-bench-recordsource [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// Twelve repetitions of each case, interleaved at random, so that the load
// of other programs on the machine falls on both sides alike.
//
// The card files are built once into the cache folder (see BenchFiles.h).
// The writes work on a private copy of each size, shared by both sides and
// removed at the end; the table keeps its size.

#include "BenchFiles.h"
#include "DirectCards.h"

#include "data/RecordSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString hm = QStringLiteral("hm");
const qint64 sizes[] = {1000, 100000, 1000000};
const int repetitions = 12;

// Writes and reads from the disk are counted out in fixed numbers per
// repetition: each waits for the disk, and a fixed number keeps the writes
// from using up the cards they are spread over.
const int writesPerRepetition = 20;
const int coldOpensPerRepetition = 10;

// What the look-up is weighed under, besides the shipped settings (SQLite's
// default page cache of 2 MB, no memory map). Each is a fixed bound that
// does not grow with the table.
struct Setting {
    const char *key;
    const char *label;
    const char *pragmas;
};
const Setting lookupSettings[] = {
    {"", "page cache 2 MB, no memory map (shipped)", ""},
    {"+cache16M", "page cache 16 MB", "PRAGMA cache_size = -16384"},
    {"+cache64M", "page cache 64 MB", "PRAGMA cache_size = -65536"},
    {"+mmap64M", "memory-mapped reads up to 64 MB", "PRAGMA mmap_size = 67108864"},
    {"+mmap256M", "memory-mapped reads up to 256 MB", "PRAGMA mmap_size = 268435456"},
};

QByteArray settingsWith(const char *pragmas)
{
    QByteArray all = RecordSource::durableWriteSettings();
    if (*pragmas)
        all += QByteArrayLiteral("; ") + pragmas;
    return all;
}

QStringList newCard(qint64 i)
{
    return {QStringLiteral("N%1").arg(i), QStringLiteral(u"新用户"),
        QStringLiteral(u"2010年10月05日 17时25分45秒"), QString(), QStringLiteral("0")};
}

QVariantHash asHash(const QStringList &values)
{
    QVariantHash hash;
    for (int i = 0; i < values.size(); ++i)
        hash.insert(bench::cardColumns().at(i), values.at(i));
    return hash;
}

QStringList asList(const QVariantList &values)
{
    QStringList list;
    for (const QVariant &value : values)
        list.append(value.toString());
    return list;
}

// The private copy of each size that the writes of both sides work on, made
// on first use and synced, so that the first write does not pay for writing
// the copy out.
const QString &workFile(qint64 cards)
{
    static std::map<qint64, std::unique_ptr<bench::WorkCopy>> copies;
    std::unique_ptr<bench::WorkCopy> &copy = copies[cards];
    if (!copy) {
        copy = std::make_unique<bench::WorkCopy>(cards);
        QFile file(copy->path());
        if (file.open(QIODevice::ReadWrite))
            ::fsync(file.handle());
    }
    return copy->path();
}

// Which card the next update or delete of a size acts on, counted across
// both sides and every repetition, so that the writes visit cards all over
// the table and a delete never meets a card that an earlier one put back at
// the end. Updates start half the table further on than deletes.
qint64 nextTarget(const char *write, qint64 cards)
{
    static std::map<std::pair<std::string, qint64>, qint64> counters;
    return counters[{write, cards}]++;
}

void fail(benchmark::State &state, const RecordSource &rs)
{
    state.SkipWithError(qPrintable(rs.error().message()));
}

// Drops the card file from the page cache outside the timing; false (the
// run marked failed) when the system kept more than a few of its pages.
bool dropped(benchmark::State &state, const QString &path)
{
    state.PauseTiming();
    const double cached = bench::dropFromPageCache(path);
    state.ResumeTiming();
    if (cached < 0 || cached > 0.05) {
        state.SkipWithError("the file could not be dropped from the page cache");
        return false;
    }
    return true;
}

// ---- through the record source ----

bool rsOpen(RecordSource &rs, const QString &path, const char *pragmas = "")
{
    if (*pragmas)
        rs.setWriteSettings(settingsWith(pragmas));
    return rs.open(path, hm, bench::cardColumns());
}

void rsOpenClose(benchmark::State &state, qint64 cards, bool cold, bool find)
{
    const QString path = bench::cardFile(cards);
    RecordSource rs;
    qint64 n = 0;
    for (auto _ : state) {
        if (cold && !dropped(state, path))
            break;
        if (!rsOpen(rs, path))
            return fail(state, rs);
        bool found = true;
        if (find && !rs.findFirst(bench::cardColumns().at(0), bench::scatteredCard(n++, cards), &found))
            return fail(state, rs);
        if (!found)
            return state.SkipWithError("card not found");
        rs.close();
    }
    if (cold)
        bench::readThrough(path);
}

// Stands on the middle card, so both neighbours exist.
void rsMove(benchmark::State &state, qint64 cards, char how)
{
    RecordSource rs;
    bool found = false;
    if (!rsOpen(rs, bench::cardFile(cards))
        || !rs.findFirst(bench::cardColumns().at(0), bench::cardNumber(cards / 2), &found) || !found)
        return fail(state, rs);
    for (auto _ : state) {
        bool ok = true;
        switch (how) {
        case 'F': ok = rs.moveFirst(); break;
        case 'L': ok = rs.moveLast(); break;
        case 'N': ok = rs.moveNext() && (!rs.atEOF() || rs.moveFirst()); break;
        case 'P': ok = rs.movePrevious() && (!rs.atBOF() || rs.moveLast()); break;
        }
        if (!ok)
            return fail(state, rs);
        benchmark::DoNotOptimize(rs.value(bench::cardColumns().at(0)));
    }
}

void rsFind(benchmark::State &state, qint64 cards, const char *pragmas)
{
    RecordSource rs;
    if (!rsOpen(rs, bench::cardFile(cards), pragmas))
        return fail(state, rs);
    qint64 n = 0;
    for (auto _ : state) {
        bool found = false;
        if (!rs.findFirst(bench::cardColumns().at(0), bench::scatteredCard(n++, cards), &found))
            return fail(state, rs);
        if (!found)
            return state.SkipWithError("card not found");
    }
}

void rsWrite(benchmark::State &state, qint64 cards, char write)
{
    RecordSource rs;
    if (!rsOpen(rs, workFile(cards)))
        return fail(state, rs);
    qint64 i = 0;
    for (auto _ : state) {
        bool ok = true;
        if (write == 'A') {
            ok = rs.insert(asHash(newCard(++i)));
        } else {
            // Standing on the card is no part of the write.
            state.PauseTiming();
            const qint64 target = nextTarget(write == 'U' ? "Update" : "Delete", cards);
            const QString card = bench::scatteredCard(target + (write == 'U' ? cards / 2 : 0), cards);
            bool found = false;
            ok = rs.findFirst(bench::cardColumns().at(0), card, &found) && found;
            const QStringList before = asList(rs.values());
            state.ResumeTiming();
            if (write == 'U') {
                ok = ok && rs.update({{bench::cardColumns().at(4), QString::number(target % 1000)}});
            } else {
                ok = ok && rs.deleteCurrent();
                // The card is put back (at the end), so the table keeps its size.
                state.PauseTiming();
                ok = ok && rs.insert(asHash(before));
                state.ResumeTiming();
            }
        }
        if (!ok)
            return fail(state, rs);
    }
}

// ---- directly with the C API ----

void directOpenClose(benchmark::State &state, qint64 cards, bool cold, bool find)
{
    const QString path = bench::cardFile(cards);
    DirectCards db;
    qint64 n = 0;
    for (auto _ : state) {
        if (cold && !dropped(state, path))
            break;
        if (!db.open(path))
            return state.SkipWithError("open failed");
        if (find && !db.findFirst(bench::scatteredCard(n++, cards)))
            return state.SkipWithError("card not found");
        db.close();
    }
    if (cold)
        bench::readThrough(path);
}

void directMove(benchmark::State &state, qint64 cards, char how)
{
    DirectCards db;
    if (!db.open(bench::cardFile(cards)) || !db.findFirst(bench::cardNumber(cards / 2)))
        return state.SkipWithError("open failed");
    for (auto _ : state) {
        switch (how) {
        case 'F': db.moveFirst(); break;
        case 'L': db.moveLast(); break;
        case 'N':
            if (!db.moveNext())
                db.moveFirst();
            break;
        case 'P':
            if (!db.movePrevious())
                db.moveLast();
            break;
        }
        benchmark::DoNotOptimize(db.row().at(0));
    }
}

void directFind(benchmark::State &state, qint64 cards, const char *pragmas)
{
    DirectCards db;
    if (!db.open(bench::cardFile(cards), settingsWith(pragmas)))
        return state.SkipWithError("open failed");
    qint64 n = 0;
    for (auto _ : state) {
        if (!db.findFirst(bench::scatteredCard(n++, cards)))
            return state.SkipWithError("card not found");
    }
}

void directWrite(benchmark::State &state, qint64 cards, char write)
{
    DirectCards db;
    if (!db.open(workFile(cards)))
        return state.SkipWithError("open failed");
    qint64 i = 0;
    for (auto _ : state) {
        bool ok = true;
        if (write == 'A') {
            ok = db.insert(newCard(++i));
        } else {
            state.PauseTiming();
            const qint64 target = nextTarget(write == 'U' ? "Update" : "Delete", cards);
            ok = db.findFirst(bench::scatteredCard(target + (write == 'U' ? cards / 2 : 0), cards));
            const QStringList before = db.row();
            state.ResumeTiming();
            if (write == 'U') {
                ok = ok && db.updateBalance(QString::number(target % 1000));
            } else {
                ok = ok && db.deleteCurrent();
                state.PauseTiming();
                ok = ok && db.insert(before);
                state.ResumeTiming();
            }
        }
        if (!ok)
            return state.SkipWithError("write failed");
    }
}

// Names are "<operation>/<side>/<cards>"; every repetition's wall-clock time
// per operation is kept, in microseconds.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The console shows each case's median; every repetition is kept for
    // the tables.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> medians;
        for (const Run &run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                medians.push_back(run);
        }
        if (!medians.empty())
            ConsoleReporter::ReportRuns(medians);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const QStringList parts = QString::fromStdString(run.benchmark_name()).split(QLatin1Char('/'));
            if (parts.size() < 3)
                continue;
            m_times[parts[0].toStdString()][parts[2].toLongLong()][parts[1].toStdString()].push_back(
                run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nWall-clock time per operation in microseconds: median of the repetitions, ± half the "
                    "range from the lowest to the highest repetition as a share of the median.\n\n"
                    "| operation | cards | record source | direct SQLite | ratio | 1M / 1k: record source "
                    "| 1M / 1k: direct SQLite |\n|---|---:|---:|---:|---:|---:|---:|\n");
        for (const char *op : {"Open", "OpenCold", "OpenFindCold", "MoveFirst", "MoveLast", "MoveNext",
                 "MovePrevious", "FindFirst", "Add", "Update", "Delete"}) {
            for (const qint64 cards : sizes) {
                const bench::Figure rs = median(op, cards, "RecordSource");
                const bench::Figure sq = median(op, cards, "SQLite");
                if (rs.median <= 0 && sq.median <= 0)
                    continue;
                std::printf("| %s | %lld | %s | %s | %s | %s | %s |\n", op, static_cast<long long>(cards),
                    shown(rs).constData(), shown(sq).constData(), ratio(rs.median, sq.median).constData(),
                    cards == 1000000 ? ratio(rs.median, median(op, 1000, "RecordSource").median).constData()
                                     : "",
                    cards == 1000000 ? ratio(sq.median, median(op, 1000, "SQLite").median).constData() : "");
            }
        }
        std::printf("\nThe look-up under each setting, the same on both sides (microseconds).\n\n"
                    "| setting | record source 1k | record source 1M | 1M / 1k | direct SQLite 1k "
                    "| direct SQLite 1M | 1M / 1k |\n|---|---:|---:|---:|---:|---:|---:|\n");
        for (const Setting &setting : lookupSettings) {
            const std::string op = std::string("FindFirst") + setting.key;
            const bench::Figure rs1k = median(op, 1000, "RecordSource");
            const bench::Figure rs1m = median(op, 1000000, "RecordSource");
            const bench::Figure sq1k = median(op, 1000, "SQLite");
            const bench::Figure sq1m = median(op, 1000000, "SQLite");
            if (rs1m.median <= 0 && sq1m.median <= 0)
                continue;
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", setting.label, shown(rs1k).constData(),
                shown(rs1m).constData(), ratio(rs1m.median, rs1k.median).constData(), shown(sq1k).constData(),
                shown(sq1m).constData(), ratio(sq1m.median, sq1k.median).constData());
        }
    }

private:
    bench::Figure median(const std::string &op, qint64 cards, const char *side)
    {
        return bench::figure(m_times[op][cards][side]);
    }
    static QByteArray shown(const bench::Figure &f)
    {
        if (f.median <= 0)
            return {};
        return QByteArray::number(f.median, 'f', 2) + " (±" + QByteArray::number(f.spread * 50, 'f', 0)
            + "%)";
    }
    static QByteArray ratio(double a, double b)
    {
        return a > 0 && b > 0 ? QByteArray::number(a / b, 'f', 2) : "";
    }

    std::map<std::string, std::map<qint64, std::map<std::string, std::vector<double>>>> m_times;
};

void registerAll()
{
    using Fn = std::function<void(benchmark::State &, qint64)>;
    struct Op {
        std::string name;
        Fn viaRs, direct;
        int iterations; // 0: as many as Google Benchmark sees fit
    };
    std::vector<Op> ops = {
        {"Open", [](auto &s, qint64 n) { rsOpenClose(s, n, false, false); },
            [](auto &s, qint64 n) { directOpenClose(s, n, false, false); }, 0},
        {"OpenCold", [](auto &s, qint64 n) { rsOpenClose(s, n, true, false); },
            [](auto &s, qint64 n) { directOpenClose(s, n, true, false); }, coldOpensPerRepetition},
        {"OpenFindCold", [](auto &s, qint64 n) { rsOpenClose(s, n, true, true); },
            [](auto &s, qint64 n) { directOpenClose(s, n, true, true); }, coldOpensPerRepetition},
    };
    for (const auto &[name, how] : {std::pair{"MoveFirst", 'F'}, std::pair{"MoveLast", 'L'},
             std::pair{"MoveNext", 'N'}, std::pair{"MovePrevious", 'P'}})
        ops.push_back({name, [how = how](auto &s, qint64 n) { rsMove(s, n, how); },
            [how = how](auto &s, qint64 n) { directMove(s, n, how); }, 0});
    for (const auto &[name, write] :
        {std::pair{"Add", 'A'}, std::pair{"Update", 'U'}, std::pair{"Delete", 'D'}})
        ops.push_back({name, [write = write](auto &s, qint64 n) { rsWrite(s, n, write); },
            [write = write](auto &s, qint64 n) { directWrite(s, n, write); }, writesPerRepetition});
    for (const Setting &setting : lookupSettings)
        ops.push_back({std::string("FindFirst") + setting.key,
            [&setting](auto &s, qint64 n) { rsFind(s, n, setting.pragmas); },
            [&setting](auto &s, qint64 n) { directFind(s, n, setting.pragmas); }, 0});

    for (const qint64 cards : sizes) {
        for (const Op &op : ops) {
            // The other settings are weighed at the two ends only.
            if (cards == 100000 && op.name.rfind("FindFirst+", 0) == 0)
                continue;
            for (const auto &[side, fn] :
                {std::pair{"RecordSource", op.viaRs}, std::pair{"SQLite", op.direct}}) {
                const std::string full = op.name + "/" + side + "/" + std::to_string(cards);
                auto *b = benchmark::RegisterBenchmark(
                    full.c_str(), [fn = fn, cards](benchmark::State &s) { fn(s, cards); });
                b->Unit(benchmark::kMicrosecond)->UseRealTime();
                if (op.iterations > 0)
                    b->Iterations(op.iterations);
                else
                    b->MinTime(0.05);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char *> args = bench::withRepetitions(argc, argv, repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    for (const qint64 cards : sizes)
        bench::cardFile(cards);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
