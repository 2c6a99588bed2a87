// What a durable write costs under each way SQLite can make it durable: the
// record source's add, update and delete, each beside the same work done
// directly with SQLite's C API under the same settings, on a private copy of
// the 1,000-card file, in one run. After Google Benchmark's own output a
// table gives the median wall-clock time of each (a write waits for the
// disk), the ratio of the two sides, and how much the repetitions spread.
//
//   tolu-bench-durability [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// The settings:
// - rollback journal, synchronous=FULL: the record source's setting before;
//   a power cut right after a write returned can undo it;
// - rollback journal, synchronous=EXTRA: the setting now; FULL plus a sync
//   of the folder after the journal is deleted;
// - truncated journal (journal_mode=TRUNCATE), FULL: durable too, by
//   truncating and syncing the journal instead of deleting it;
// - WAL, FULL: durable; one sync per write, the writes go to a -wal file;
// - WAL, NORMAL: not durable (a power cut can lose the last writes), shown
//   for what durability costs in WAL mode.
//
// Twelve short repetitions of each, interleaved at random (Google
// Benchmark's --benchmark_enable_random_interleaving), so that a slow spell
// of the machine's disk does not fall on one setting only; the table gives
// their median.

#include "BenchFiles.h"

#include "data/RecordSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char *key;
    const char *label;
    const char *pragmas;
};

const Setting settings[] = {
    {"rollback-full", "rollback journal, FULL (before)",
        "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL"},
    {"rollback-extra", "rollback journal, EXTRA (now)",
        "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA"},
    {"truncate-full", "truncated journal, FULL", "PRAGMA journal_mode = TRUNCATE; PRAGMA synchronous = FULL"},
    {"wal-full", "WAL, FULL", "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL"},
    {"wal-normal", "WAL, NORMAL (not durable)", "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"},
};

const qint64 cards = 1000;
const int repetitions = 12;

QVariantHash newCard(qint64 i)
{
    const QStringList values = {QStringLiteral("N%1").arg(i), QStringLiteral(u"新用户"),
        QStringLiteral(u"2010年10月05日 17时25分45秒"), QString(), QStringLiteral("0")};
    QVariantHash hash;
    for (int c = 0; c < values.size(); ++c)
        hash.insert(bench::cardColumns().at(c), values.at(c));
    return hash;
}

// The work copy, with whatever journal files a setting leaves beside it.
// The copy is on disk before the first write, which would otherwise pay for
// writing it out.
class Copy {
public:
    Copy()
        : m_work(cards)
    {
        QFile file(m_work.path());
        if (file.open(QIODevice::ReadWrite))
            ::fsync(file.handle());
    }
    ~Copy()
    {
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(m_work.path() + QLatin1String(suffix));
    }
    const QString &path() const { return m_work.path(); }

private:
    bench::WorkCopy m_work;
};

// ---- through the record source ----

void viaRecordSource(benchmark::State &state, const Setting &setting, char write)
{
    Copy copy;
    RecordSource rs;
    rs.setWriteSettings(setting.pragmas);
    if (!rs.open(copy.path(), QStringLiteral("hm"), bench::cardColumns()))
        return state.SkipWithError(qPrintable(rs.error().message()));
    bool found = false;
    rs.findFirst(bench::cardColumns().at(0), bench::cardNumber(cards / 2), &found);
    qint64 i = 0;
    for (auto _ : state) {
        bool ok = false;
        switch (write) {
        case 'A': ok = rs.insert(newCard(++i)); break;
        case 'U': ok = rs.update({{bench::cardColumns().at(4), QString::number(++i)}}); break;
        case 'D':
            // The card deleted is added first, outside the timing.
            state.PauseTiming();
            ok = rs.insert(newCard(++i));
            state.ResumeTiming();
            ok = ok && rs.deleteCurrent();
            break;
        }
        if (!ok)
            return state.SkipWithError(qPrintable(rs.error().message()));
    }
}

// ---- directly with the C API: the statements the record source runs ----

class Direct {
public:
    ~Direct()
    {
        for (sqlite3_stmt *stmt : {m_insert, m_update, m_remove, m_byId, m_find})
            sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }

    bool open(const QString &path, const char *pragmas)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
            != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(m_db, RecordSource::busyTimeoutMs);
        if (sqlite3_exec(m_db, pragmas, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        const char *select
            = "SELECT rowid, \"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", \"当前积分\" FROM \"hm\" ";
        m_byId = prepare(std::string(select) + "WHERE rowid = ?");
        m_find = prepare(std::string(select) + "WHERE \"积分卡号\" = ? ORDER BY rowid LIMIT 1");
        m_insert
            = prepare("INSERT INTO \"hm\" (\"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", \"当前积分\") "
                      "VALUES (?, ?, ?, ?, ?)");
        m_update = prepare("UPDATE \"hm\" SET \"当前积分\" = ? WHERE rowid = ?");
        m_remove = prepare("DELETE FROM \"hm\" WHERE rowid = ?");
        const QByteArray middle = bench::cardNumber(cards / 2).toUtf8();
        sqlite3_bind_text(m_find, 1, middle.constData(), int(middle.size()), SQLITE_TRANSIENT);
        return m_byId && m_find && m_insert && m_update && m_remove && fetch(m_find);
    }

    bool insert(const QVariantHash &card)
    {
        QByteArray texts[5];
        for (int c = 0; c < 5; ++c) {
            texts[c] = card.value(bench::cardColumns().at(c)).toString().toUtf8();
            sqlite3_bind_text(m_insert, c + 1, texts[c].constData(), int(texts[c].size()), SQLITE_STATIC);
        }
        if (!run(m_insert))
            return false;
        m_rowid = sqlite3_last_insert_rowid(m_db);
        return readBack();
    }

    bool update(const QString &balance)
    {
        const QByteArray text = balance.toUtf8();
        sqlite3_bind_text(m_update, 1, text.constData(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_update, 2, m_rowid);
        return run(m_update) && sqlite3_changes(m_db) == 1 && readBack();
    }

    bool remove()
    {
        sqlite3_bind_int64(m_remove, 1, m_rowid);
        return run(m_remove) && sqlite3_changes(m_db) == 1;
    }

private:
    sqlite3_stmt *prepare(const std::string &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        return stmt;
    }
    bool run(sqlite3_stmt *stmt)
    {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }
    // Reads the row into QStrings, as the record source does after a write.
    bool fetch(sqlite3_stmt *stmt)
    {
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        if (found) {
            m_rowid = sqlite3_column_int64(stmt, 0);
            m_row.clear();
            for (int c = 1; c <= 5; ++c)
                m_row.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                    sqlite3_column_bytes(stmt, c)));
        }
        sqlite3_reset(stmt);
        return found;
    }
    bool readBack()
    {
        sqlite3_bind_int64(m_byId, 1, m_rowid);
        return fetch(m_byId);
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr, *m_update = nullptr, *m_remove = nullptr, *m_byId = nullptr,
                 *m_find = nullptr;
    sqlite3_int64 m_rowid = 0;
    QStringList m_row;
};

void direct(benchmark::State &state, const Setting &setting, char write)
{
    Copy copy;
    Direct db;
    if (!db.open(copy.path(), setting.pragmas))
        return state.SkipWithError("open failed");
    qint64 i = 0;
    for (auto _ : state) {
        bool ok = false;
        switch (write) {
        case 'A': ok = db.insert(newCard(++i)); break;
        case 'U': ok = db.update(QString::number(++i)); break;
        case 'D':
            state.PauseTiming();
            ok = db.insert(newCard(++i));
            state.ResumeTiming();
            ok = ok && db.remove();
            break;
        }
        if (!ok)
            return state.SkipWithError("write failed");
    }
}

// Names are "<write>/<setting>/<side>"; every repetition's wall-clock time
// per write is kept, in microseconds.
class DurabilityReporter : public benchmark::ConsoleReporter {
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
            m_times[{parts[0].toStdString(), parts[1].toStdString()}][parts[2].toStdString()].push_back(
                run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf(
            "\nWall-clock time per write in milliseconds: median of the repetitions, ± half the range "
            "from the lowest to the highest repetition as a share of the median.\n\n"
            "| write | setting | record source | direct SQLite | ratio |\n|---|---|---:|---:|---:|\n");
        for (const char *write : {"Add", "Update", "Delete"}) {
            for (const Setting &setting : settings) {
                const auto it = m_times.find({write, setting.key});
                if (it == m_times.end())
                    continue;
                const bench::Figure rs = bench::figure(it->second["RecordSource"]);
                const bench::Figure sq = bench::figure(it->second["SQLite"]);
                std::printf("| %s | %s | %.2f (±%.0f%%) | %.2f (±%.0f%%) | %s |\n", write, setting.label,
                    rs.median / 1000, rs.spread * 50, sq.median / 1000, sq.spread * 50,
                    sq.median > 0 ? QByteArray::number(rs.median / sq.median, 'f', 2).constData() : "");
            }
        }
    }

private:
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::vector<double>>> m_times;
};

void registerAll()
{
    for (const auto &[write, name] :
        {std::pair{'A', "Add"}, std::pair{'U', "Update"}, std::pair{'D', "Delete"}}) {
        for (const Setting &setting : settings) {
            for (const bool viaRs : {true, false}) {
                const std::string full
                    = std::string(name) + "/" + setting.key + "/" + (viaRs ? "RecordSource" : "SQLite");
                auto *b
                    = benchmark::RegisterBenchmark(full.c_str(), [&setting, write = write, viaRs](auto &s) {
                          viaRs ? viaRecordSource(s, setting, write) : direct(s, setting, write);
                      });
                // Many short repetitions, interleaved: the disk's sync time
                // on a shared machine varies from one second to the next.
                b->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.1);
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
    bench::cardFile(cards);
    registerAll();
    DurabilityReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
