// Every record-source operation at 1,000, 100,000 and 1,000,000 cards,
// beside the same work done directly with SQLite's C API on the same file,
// in one run. After Google Benchmark's own output two tables give the
// wall-clock time per operation of each side (the median of the
// repetitions), how widely the repetitions spread, and the ratios that
// matter: record source / direct SQLite, and 1,000,000 cards / 1,000 cards;
// the second table weighs the look-up under other page-cache and memory-map
// settings, the same on both sides.
//
//   tolu-bench-recordsource [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// Within one case the sizes and sides take turns operation by operation
// (record source and direct SQLite at 1,000 cards, at 100,000, at 1,000,000,
// then back), each timing its own operation, so that whatever else the
// shared machine is doing at a moment falls on all of them alike. Twelve
// repetitions of each case, the cases interleaved at random.
//
// The card files are built once into the cache folder (see BenchFiles.h).
// The writes work on private copies, one per size and side, removed at the
// end; the table keeps its size.

#include "BenchFiles.h"
#include "DirectCards.h"

#include "data/RecordSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <array>
#include <chrono>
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

// Writes and cold opens are counted out in fixed numbers per repetition:
// each waits for the disk, and a fixed number keeps the writes from using
// up the cards they are spread over.
const int writesPerRepetition = 10; // of each size and side
const int coldOpensPerRepetition = 10; // of each size and side
// Moves and look-ups are timed in blocks of this many, one side and size
// at a time: each takes a few microseconds, and taking turns after every
// one would leave each side to start on processor caches that the other
// sides have just filled.
const int readBlock = 64;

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

// The private copy of a size that one side's writes work on, made on first
// use and synced, so that the first write does not pay for writing the copy
// out.
const QString &workFile(qint64 cards, const QString &side)
{
    static std::map<std::pair<qint64, QString>, std::unique_ptr<bench::WorkCopy>> copies;
    std::unique_ptr<bench::WorkCopy> &copy = copies[{cards, side}];
    if (!copy) {
        copy = std::make_unique<bench::WorkCopy>(cards, QLatin1Char('-') + side);
        QFile file(copy->path());
        if (file.open(QIODevice::ReadWrite))
            ::fsync(file.handle());
    }
    return copy->path();
}

// The card that the next update or delete acts on, counted per side across
// every repetition (both sides visit the same cards in their own copies),
// so that the writes go all over the table and a delete never meets a card
// that an earlier one put back at the end. Updates start half the table
// further on than deletes.
QString nextTarget(char write, qint64 cards, const QString &side)
{
    static std::map<std::tuple<char, qint64, QString>, qint64> counters;
    const qint64 n = counters[{write, cards, side}]++;
    return bench::scatteredCard(write == 'U' ? n + cards / 2 : n, cards);
}

// The per-operation wall-clock time of each repetition, in microseconds, by
// operation, size and side.
using Samples = std::map<std::string, std::map<qint64, std::map<std::string, std::vector<double>>>>;
Samples &samples()
{
    static Samples all;
    return all;
}

using Clock = std::chrono::steady_clock;
double nsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// One operation of one side, or a block of them: does whatever must come
// first untimed, then the operations, and returns the nanoseconds that they
// took, or a negative number when one failed.
using Step = std::function<double()>;

// The two sides of one size: their steps, how many operations a step
// makes, and what is done after the last (untimed).
struct Sides {
    Step viaRs, direct;
    int perStep = 1;
    std::function<void()> after = [] {};
};
// Opens what the sides of a size work on; false (the reason given to the
// state) when that fails.
using MakeSides = std::function<bool(benchmark::State &, qint64 cards, Sides *)>;

// Runs the steps of every size and side in turn (a step is one operation,
// or a block of them), the order reversed every
// other iteration, for as many iterations as the state asks. Records for
// this repetition the median time per operation of each size and side (a
// median, so that one operation held up by the machine does not decide the
// figure), and the ratios of the repetition: record source / direct SQLite
// at each size, and the largest size / the smallest for each side. All of
// them ran at the same moments, so their ratios vary far less than the
// times.
void runInTurn(
    benchmark::State &state, const std::string &op, const std::vector<qint64> &cards, const MakeSides &make)
{
    std::vector<Sides> sides(cards.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        if (!make(state, cards[i], &sides[i]))
            return;
    }
    std::vector<const Step *> steps;
    for (const Sides &s : sides) {
        steps.push_back(&s.viaRs);
        steps.push_back(&s.direct);
    }
    std::vector<std::vector<double>> times(steps.size());
    bool forward = true;
    for (auto _ : state) {
        double all = 0;
        for (size_t k = 0; k < steps.size(); ++k) {
            const size_t i = forward ? k : steps.size() - 1 - k;
            const double ns = (*steps[i])();
            if (ns < 0) {
                state.SkipWithError(i % 2 == 0 ? "record source failed" : "direct SQLite failed");
                break;
            }
            times[i].push_back(ns);
            all += ns;
        }
        if (state.error_occurred())
            break;
        forward = !forward;
        state.SetIterationTime(all / 1e9);
    }
    for (const Sides &s : sides)
        s.after();
    if (state.error_occurred())
        return;
    std::vector<double> median(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        median[i] = bench::figure(times[i]).median / sides[i / 2].perStep;
    for (size_t i = 0; i < cards.size(); ++i) {
        const double rs = median[2 * i], direct = median[2 * i + 1];
        samples()[op][cards[i]]["RecordSource"].push_back(rs / 1000);
        samples()[op][cards[i]]["SQLite"].push_back(direct / 1000);
        samples()[op][cards[i]]["ratio"].push_back(rs / direct);
    }
    const size_t last = cards.size() - 1;
    samples()[op][cards[last]]["scale RecordSource"].push_back(median[2 * last] / median[0]);
    samples()[op][cards[last]]["scale SQLite"].push_back(median[2 * last + 1] / median[1]);
}

bool rsOpen(RecordSource &rs, const QString &path, const char *pragmas = "")
{
    if (*pragmas)
        rs.setWriteSettings(settingsWith(pragmas));
    return rs.open(path, hm, bench::cardColumns());
}

// Opening and closing, with the file in the page cache or dropped from it
// beforehand (untimed); with find, a look-up of a card after the open.
bool openClose(benchmark::State &, qint64 cards, bool cold, bool find, Sides *sides)
{
    const QString path = bench::cardFile(cards);
    // False when the system kept more than a few of the file's pages.
    const auto drop = [cold, path] {
        if (!cold)
            return true;
        const double cached = bench::dropFromPageCache(path);
        return cached >= 0 && cached <= 0.05;
    };
    auto rs = std::make_shared<RecordSource>();
    auto db = std::make_shared<DirectCards>();
    auto n = std::make_shared<std::array<qint64, 2>>();
    sides->viaRs = [=] {
        if (!drop())
            return -1.0;
        const auto start = Clock::now();
        bool found = true;
        if (!rsOpen(*rs, path)
            || (find
                && !rs->findFirst(bench::cardColumns().at(0), bench::scatteredCard((*n)[0]++, cards), &found))
            || !found)
            return -1.0;
        rs->close();
        return nsSince(start);
    };
    sides->direct = [=] {
        if (!drop())
            return -1.0;
        const auto start = Clock::now();
        if (!db->open(path) || (find && !db->findFirst(bench::scatteredCard((*n)[1]++, cards))))
            return -1.0;
        db->close();
        return nsSince(start);
    };
    // The other cases find the file in the page cache again.
    if (cold)
        sides->after = [path] { bench::readThrough(path); };
    return true;
}

// Moves from the middle card, so both neighbours exist; next and previous
// wrap around at the ends.
bool move(benchmark::State &state, qint64 cards, char how, Sides *sides)
{
    auto rs = std::make_shared<RecordSource>();
    auto db = std::make_shared<DirectCards>();
    bool found = false;
    if (!rsOpen(*rs, bench::cardFile(cards))
        || !rs->findFirst(bench::cardColumns().at(0), bench::cardNumber(cards / 2), &found) || !found) {
        state.SkipWithError(qPrintable(rs->error().message()));
        return false;
    }
    if (!db->open(bench::cardFile(cards)) || !db->findFirst(bench::cardNumber(cards / 2))) {
        state.SkipWithError("open failed");
        return false;
    }
    sides->perStep = readBlock;
    sides->viaRs = [rs, how] {
        const auto start = Clock::now();
        for (int b = 0; b < readBlock; ++b) {
            bool ok = true;
            switch (how) {
            case 'F': ok = rs->moveFirst(); break;
            case 'L': ok = rs->moveLast(); break;
            case 'N': ok = rs->moveNext() && (!rs->atEOF() || rs->moveFirst()); break;
            case 'P': ok = rs->movePrevious() && (!rs->atBOF() || rs->moveLast()); break;
            }
            if (!ok)
                return -1.0;
            benchmark::DoNotOptimize(rs->value(bench::cardColumns().at(0)));
        }
        return nsSince(start);
    };
    sides->direct = [db, how] {
        const auto start = Clock::now();
        for (int b = 0; b < readBlock; ++b) {
            switch (how) {
            case 'F': db->moveFirst(); break;
            case 'L': db->moveLast(); break;
            case 'N':
                if (!db->moveNext())
                    db->moveFirst();
                break;
            case 'P':
                if (!db->movePrevious())
                    db->moveLast();
                break;
            }
            benchmark::DoNotOptimize(db->row().at(0));
        }
        return nsSince(start);
    };
    return true;
}

// Look-ups of cards scattered over the whole table, every card once before
// any comes again, under the given settings on both sides.
bool find(benchmark::State &state, qint64 cards, const char *pragmas, Sides *sides)
{
    auto rs = std::make_shared<RecordSource>();
    auto db = std::make_shared<DirectCards>();
    if (!rsOpen(*rs, bench::cardFile(cards), pragmas)) {
        state.SkipWithError(qPrintable(rs->error().message()));
        return false;
    }
    if (!db->open(bench::cardFile(cards), settingsWith(pragmas))) {
        state.SkipWithError("open failed");
        return false;
    }
    auto n = std::make_shared<std::array<qint64, 2>>();
    // The card numbers of the next block, made untimed.
    const auto nextBlock = [n, cards](int side) {
        std::vector<QString> block;
        for (int b = 0; b < readBlock; ++b)
            block.push_back(bench::scatteredCard((*n)[side]++, cards));
        return block;
    };
    sides->perStep = readBlock;
    sides->viaRs = [=] {
        const std::vector<QString> block = nextBlock(0);
        const QString column = bench::cardColumns().at(0);
        const auto start = Clock::now();
        for (const QString &card : block) {
            bool found = false;
            if (!rs->findFirst(column, card, &found) || !found)
                return -1.0;
        }
        return nsSince(start);
    };
    sides->direct = [=] {
        const std::vector<QString> block = nextBlock(1);
        const auto start = Clock::now();
        for (const QString &card : block) {
            if (!db->findFirst(card))
                return -1.0;
        }
        return nsSince(start);
    };
    return true;
}

// Adds a new card; updates the balance of, or deletes, a card standing
// somewhere in the table (standing on it is untimed). The balance written
// always differs from the one stored, or there would be nothing to write.
// A deleted card is put back afterwards, untimed, at the end, so the table
// keeps its size.
bool write(benchmark::State &state, qint64 cards, char what, Sides *sides)
{
    const QString rsSide = QStringLiteral("rs"), directSide = QStringLiteral("direct");
    auto rs = std::make_shared<RecordSource>();
    auto db = std::make_shared<DirectCards>();
    if (!rsOpen(*rs, workFile(cards, rsSide))) {
        state.SkipWithError(qPrintable(rs->error().message()));
        return false;
    }
    if (!db->open(workFile(cards, directSide))) {
        state.SkipWithError("open failed");
        return false;
    }
    auto added = std::make_shared<std::array<qint64, 2>>();
    sides->viaRs = [=] {
        const QString column = bench::cardColumns().at(0);
        if (what == 'A') {
            const QVariantHash card = asHash(newCard(++(*added)[0]));
            const auto start = Clock::now();
            return rs->insert(card) ? nsSince(start) : -1.0;
        }
        bool found = false;
        if (!rs->findFirst(column, nextTarget(what, cards, rsSide), &found) || !found)
            return -1.0;
        if (what == 'U') {
            const QVariantHash balance{{bench::cardColumns().at(4), QString::number(1000 + ++(*added)[0])}};
            const auto start = Clock::now();
            return rs->update(balance) ? nsSince(start) : -1.0;
        }
        const QVariantHash before = asHash(asList(rs->values()));
        const auto start = Clock::now();
        if (!rs->deleteCurrent())
            return -1.0;
        const double ns = nsSince(start);
        return rs->insert(before) ? ns : -1.0;
    };
    sides->direct = [=] {
        if (what == 'A') {
            const QStringList card = newCard(++(*added)[1]);
            const auto start = Clock::now();
            return db->insert(card) ? nsSince(start) : -1.0;
        }
        if (!db->findFirst(nextTarget(what, cards, directSide)))
            return -1.0;
        if (what == 'U') {
            const QString balance = QString::number(1000 + ++(*added)[1]);
            const auto start = Clock::now();
            return db->updateBalance(balance) ? nsSince(start) : -1.0;
        }
        const QStringList before = db->row();
        const auto start = Clock::now();
        if (!db->deleteCurrent())
            return -1.0;
        const double ns = nsSince(start);
        return db->insert(before) ? ns : -1.0;
    };
    return true;
}

const char *const operations[] = {"Open", "OpenCold", "OpenFindCold", "MoveFirst", "MoveLast", "MoveNext",
    "MovePrevious", "FindFirst", "Add", "Update", "Delete"};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The console shows each case's median; the tables are made from what
    // the cases recorded (see runInTurn()).
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nWall-clock time per operation in microseconds: median of the repetitions, ± half the "
                    "range from the lowest to the highest repetition as a share of the median. The ratios "
                    "are the medians of the repetitions' ratios, each taken from the sizes and sides running "
                    "in turn.\n\n"
                    "| operation | cards | record source | direct SQLite | ratio | 1M / 1k: record source "
                    "| 1M / 1k: direct SQLite |\n|---|---:|---:|---:|---:|---:|---:|\n");
        for (const char *op : operations) {
            for (const qint64 cards : sizes) {
                const bench::Figure rs = figure(op, cards, "RecordSource");
                const bench::Figure sq = figure(op, cards, "SQLite");
                if (rs.median <= 0 || sq.median <= 0)
                    continue;
                const bool large = cards == 1000000;
                std::printf("| %s | %lld | %s | %s | %s | %s | %s |\n", op, static_cast<long long>(cards),
                    shown(rs).constData(), shown(sq).constData(),
                    shown(figure(op, cards, "ratio")).constData(),
                    large ? shown(figure(op, cards, "scale RecordSource")).constData() : "",
                    large ? shown(figure(op, cards, "scale SQLite")).constData() : "");
            }
        }
        std::printf("\nThe look-up under each setting, the same on both sides (microseconds).\n\n"
                    "| setting | record source 1k | record source 1M | 1M / 1k | direct SQLite 1k "
                    "| direct SQLite 1M | 1M / 1k |\n|---|---:|---:|---:|---:|---:|---:|\n");
        for (const Setting &setting : lookupSettings) {
            const std::string op = std::string("FindFirst") + setting.key;
            const bench::Figure rs1k = figure(op, 1000, "RecordSource");
            const bench::Figure rs1m = figure(op, 1000000, "RecordSource");
            const bench::Figure sq1k = figure(op, 1000, "SQLite");
            const bench::Figure sq1m = figure(op, 1000000, "SQLite");
            if (rs1m.median <= 0 || sq1m.median <= 0)
                continue;
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", setting.label, shown(rs1k).constData(),
                shown(rs1m).constData(), shown(figure(op, 1000000, "scale RecordSource")).constData(),
                shown(sq1k).constData(), shown(sq1m).constData(),
                shown(figure(op, 1000000, "scale SQLite")).constData());
        }
    }

private:
    static bench::Figure figure(const std::string &op, qint64 cards, const char *side)
    {
        return bench::figure(samples()[op][cards][side]);
    }
    static QByteArray shown(const bench::Figure &f)
    {
        if (f.median <= 0)
            return {};
        return QByteArray::number(f.median, 'f', 2) + " (±" + QByteArray::number(f.spread * 50, 'f', 0)
            + "%)";
    }
};

void registerAll()
{
    struct Case {
        std::string op;
        std::function<bool(benchmark::State &, qint64, Sides *)> make;
        int iterations; // 0: as many as Google Benchmark sees fit
        bool ends; // only the smallest and the largest size
    };
    std::vector<Case> cases = {
        {"Open", [](auto &s, qint64 n, Sides *o) { return openClose(s, n, false, false, o); }, 0, false},
        {"OpenCold", [](auto &s, qint64 n, Sides *o) { return openClose(s, n, true, false, o); },
            coldOpensPerRepetition, false},
        {"OpenFindCold", [](auto &s, qint64 n, Sides *o) { return openClose(s, n, true, true, o); },
            coldOpensPerRepetition, false},
    };
    for (const auto &[name, how] : {std::pair{"MoveFirst", 'F'}, std::pair{"MoveLast", 'L'},
             std::pair{"MoveNext", 'N'}, std::pair{"MovePrevious", 'P'}})
        cases.push_back(
            {name, [how = how](auto &s, qint64 n, Sides *o) { return move(s, n, how, o); }, 0, false});
    for (const auto &[name, what] :
        {std::pair{"Add", 'A'}, std::pair{"Update", 'U'}, std::pair{"Delete", 'D'}})
        cases.push_back({name, [what = what](auto &s, qint64 n, Sides *o) { return write(s, n, what, o); },
            writesPerRepetition, false});
    for (const Setting &setting : lookupSettings)
        cases.push_back({std::string("FindFirst") + setting.key,
            [&setting](auto &s, qint64 n, Sides *o) { return find(s, n, setting.pragmas, o); }, 0,
            *setting.key != 0});

    for (const Case &c : cases) {
        const std::vector<qint64> cards = c.ends ? std::vector<qint64>{sizes[0], sizes[2]}
                                                 : std::vector<qint64>(std::begin(sizes), std::end(sizes));
        auto *b = benchmark::RegisterBenchmark(
            c.op.c_str(), [c, cards](benchmark::State &s) { runInTurn(s, c.op, cards, c.make); });
        b->Unit(benchmark::kMicrosecond)->UseManualTime();
        if (c.iterations > 0)
            b->Iterations(c.iterations);
        else
            b->MinTime(0.2);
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
