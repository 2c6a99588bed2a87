// Every record-source operation at 1,000, 100,000 and 1,000,000 cards,
// beside the same operation done directly with SQLite's C API on the same
// file. After the usual Google Benchmark output a table gives each pair and
// the ratios that matter: record source / direct SQLite, and 1,000,000 cards
// / 1,000 cards.
//
//   tolu-bench-recordsource [--benchmark_filter=...]
//
// The card files are built once into the cache folder (see BenchFiles.h);
// the writing benchmarks work on a private copy.

#include "BenchFiles.h"
#include "DirectCards.h"

#include "data/RecordSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const QString hm = QStringLiteral("hm");
const qint64 sizes[] = {1000, 100000, 1000000};

// Card numbers spread evenly over the table, looked up in turn.
std::vector<QString> lookupKeys(qint64 cards)
{
    std::vector<QString> keys;
    for (qint64 i = 0; i < 4096; ++i)
        keys.push_back(bench::cardNumber(1 + (i * 7919) % cards));
    return keys;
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

void fail(benchmark::State &state, const RecordSource &rs)
{
    state.SkipWithError(qPrintable(rs.error().message()));
}

// Stands on the middle card, so both neighbours exist.
template<class Source>
void toMiddle(Source &source, qint64 cards)
{
    if constexpr (std::is_same_v<Source, RecordSource>) {
        bool found = false;
        source.findFirst(bench::cardColumns().at(0), bench::cardNumber(cards / 2), &found);
    } else {
        source.findFirst(bench::cardNumber(cards / 2));
    }
}

// ---- through the record source ----

void rsOpen(benchmark::State &state, qint64 cards)
{
    const QString path = bench::cardFile(cards);
    RecordSource rs;
    for (auto _ : state) {
        if (!rs.open(path, hm, bench::cardColumns()))
            return fail(state, rs);
        rs.close();
    }
}

void rsMove(benchmark::State &state, qint64 cards, char how)
{
    RecordSource rs;
    if (!rs.open(bench::cardFile(cards), hm, bench::cardColumns()))
        return fail(state, rs);
    toMiddle(rs, cards);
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

void rsFind(benchmark::State &state, qint64 cards)
{
    RecordSource rs;
    if (!rs.open(bench::cardFile(cards), hm, bench::cardColumns()))
        return fail(state, rs);
    const std::vector<QString> keys = lookupKeys(cards);
    size_t k = 0;
    for (auto _ : state) {
        bool found = false;
        if (!rs.findFirst(bench::cardColumns().at(0), keys[k++ % keys.size()], &found) || !found)
            return state.SkipWithError("card not found");
    }
}

void rsAdd(benchmark::State &state, qint64 cards)
{
    bench::WorkCopy work(cards);
    RecordSource rs;
    if (!rs.open(work.path(), hm, bench::cardColumns()))
        return fail(state, rs);
    qint64 i = 0;
    for (auto _ : state) {
        if (!rs.insert(asHash(newCard(++i))))
            return fail(state, rs);
    }
}

void rsUpdate(benchmark::State &state, qint64 cards)
{
    bench::WorkCopy work(cards);
    RecordSource rs;
    if (!rs.open(work.path(), hm, bench::cardColumns()))
        return fail(state, rs);
    toMiddle(rs, cards);
    qint64 i = 0;
    for (auto _ : state) {
        if (!rs.update({{bench::cardColumns().at(4), QString::number(++i)}}))
            return fail(state, rs);
    }
}

// Deletes a card next to the middle of the table each time; the card is
// put there beforehand, outside the timing, so the table keeps its size.
void rsDelete(benchmark::State &state, qint64 cards)
{
    bench::WorkCopy work(cards);
    RecordSource rs;
    if (!rs.open(work.path(), hm, bench::cardColumns()))
        return fail(state, rs);
    qint64 i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool added = rs.insert(asHash(newCard(++i)));
        state.ResumeTiming();
        if (!added || !rs.deleteCurrent())
            return fail(state, rs);
    }
}

// ---- directly with the C API ----

void directOpen(benchmark::State &state, qint64 cards)
{
    const QString path = bench::cardFile(cards);
    DirectCards db;
    for (auto _ : state) {
        if (!db.open(path))
            return state.SkipWithError("open failed");
        db.close();
    }
}

void directMove(benchmark::State &state, qint64 cards, char how)
{
    DirectCards db;
    if (!db.open(bench::cardFile(cards)))
        return state.SkipWithError("open failed");
    toMiddle(db, cards);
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

void directFind(benchmark::State &state, qint64 cards)
{
    DirectCards db;
    if (!db.open(bench::cardFile(cards)))
        return state.SkipWithError("open failed");
    const std::vector<QString> keys = lookupKeys(cards);
    size_t k = 0;
    for (auto _ : state) {
        if (!db.findFirst(keys[k++ % keys.size()]))
            return state.SkipWithError("card not found");
    }
}

void directAdd(benchmark::State &state, qint64 cards)
{
    bench::WorkCopy work(cards);
    DirectCards db;
    if (!db.open(work.path()))
        return state.SkipWithError("open failed");
    qint64 i = 0;
    for (auto _ : state) {
        if (!db.insert(newCard(++i)))
            return state.SkipWithError("insert failed");
    }
}

void directUpdate(benchmark::State &state, qint64 cards)
{
    bench::WorkCopy work(cards);
    DirectCards db;
    if (!db.open(work.path()))
        return state.SkipWithError("open failed");
    toMiddle(db, cards);
    qint64 i = 0;
    for (auto _ : state) {
        if (!db.updateBalance(QString::number(++i)))
            return state.SkipWithError("update failed");
    }
}

void directDelete(benchmark::State &state, qint64 cards)
{
    bench::WorkCopy work(cards);
    DirectCards db;
    if (!db.open(work.path()))
        return state.SkipWithError("open failed");
    qint64 i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool added = db.insert(newCard(++i));
        state.ResumeTiming();
        if (!added || !db.deleteCurrent())
            return state.SkipWithError("delete failed");
    }
}

// Names are "<operation>/<side>/<cards>".
struct Result {
    double rs = 0;
    double direct = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const QStringList parts = QString::fromStdString(run.benchmark_name()).split(QLatin1Char('/'));
            if (parts.size() < 3)
                continue;
            Result &r = m_results[parts[0].toStdString()][parts[2].toLongLong()];
            // A write waits for the disk, so its wall-clock time is what
            // counts; the other operations are measured in CPU time, which
            // other programs on the machine disturb far less.
            const bool write = QStringList{"Add", "Update", "Delete"}.contains(parts[0]);
            (parts[1] == QLatin1String("RecordSource") ? r.rs : r.direct)
                = write ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nTimes in microseconds per operation: CPU time, wall-clock time for Add, Update and "
                    "Delete.\n\n| operation | cards | record source | direct SQLite | ratio | 1M / 1k "
                    "(record source) |\n"
                    "|---|---:|---:|---:|---:|---:|\n");
        for (const auto &[op, bySize] : m_results) {
            for (const auto &[cards, r] : bySize) {
                const auto small = bySize.find(1000);
                std::string scale = "";
                if (cards == 1000000 && small != bySize.end() && small->second.rs > 0)
                    scale = QString::number(r.rs / small->second.rs, 'f', 2).toStdString();
                std::printf("| %s | %lld | %.2f | %.2f | %s | %s |\n", op.c_str(),
                    static_cast<long long>(cards), r.rs, r.direct,
                    r.direct > 0 ? QString::number(r.rs / r.direct, 'f', 2).toUtf8().constData() : "",
                    scale.c_str());
            }
        }
    }

private:
    std::map<std::string, std::map<qint64, Result>> m_results;
};

void registerAll()
{
    using Fn = std::function<void(benchmark::State &, qint64)>;
    const std::vector<std::tuple<const char *, Fn, Fn, bool>> ops = {
        {"Open", rsOpen, directOpen, false},
        {"MoveFirst", [](auto &s, qint64 n) { rsMove(s, n, 'F'); },
            [](auto &s, qint64 n) { directMove(s, n, 'F'); }, false},
        {"MoveLast", [](auto &s, qint64 n) { rsMove(s, n, 'L'); },
            [](auto &s, qint64 n) { directMove(s, n, 'L'); }, false},
        {"MoveNext", [](auto &s, qint64 n) { rsMove(s, n, 'N'); },
            [](auto &s, qint64 n) { directMove(s, n, 'N'); }, false},
        {"MovePrevious", [](auto &s, qint64 n) { rsMove(s, n, 'P'); },
            [](auto &s, qint64 n) { directMove(s, n, 'P'); }, false},
        {"FindFirst", rsFind, directFind, false},
        {"Add", rsAdd, directAdd, true},
        {"Update", rsUpdate, directUpdate, true},
        {"Delete", rsDelete, directDelete, true},
    };
    for (const qint64 cards : sizes) {
        for (const auto &[name, viaRs, direct, writes] : ops) {
            for (const auto &[side, fn] : {std::pair{"RecordSource", viaRs}, std::pair{"SQLite", direct}}) {
                const std::string full = std::string(name) + "/" + side + "/" + std::to_string(cards);
                auto *b = benchmark::RegisterBenchmark(
                    full.c_str(), [fn = fn, cards](benchmark::State &s) { fn(s, cards); });
                b->Unit(benchmark::kMicrosecond)->UseRealTime();
                if (writes)
                    b->MinTime(1.0); // each write waits for the disk
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const qint64 cards : sizes)
        bench::cardFile(cards);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
