// The server record source's operations at 1,000 and 1,000,000 cards,
// beside raw libpq running the same statements (the same text, prepared
// once, each row read into QStrings as the record source reads it) on the
// same connection settings. A private server is started for the run
// (scripts/test-server, Unix socket, no TCP), unless TOLU_BENCH_SERVER names
// one (a libpq connection string of a database the benchmark may fill).
//
//   tolu-bench-server [--benchmark_filter=...] [--rounds=N]
//
// Before the timings it reports the peak memory (VmHWM) of a fresh process
// that opens the card table and walks through it (last, previous, first,
// next, a look-up, an update), at each size and with no table opened.
//
// N rounds (default 5) each run every operation at both sizes on both
// sides in turn, so that a disturbance of the shared machine falls on all
// alike. After Google Benchmark's output a table gives, per operation and
// size, the median wall-clock time of each side, and the median of the
// rounds' own ratios with their lowest and highest: record source / raw
// libpq, and 1,000,000 / 1,000 cards.

#include "BenchFiles.h"
#include "data/ServerConnection.h"
#include "data/ServerDatabase.h"
#include "data/ServerRecordSource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The two table sizes. makeDatabase builds one database per entry and registerAll benchmarks each
// one. RatioReporter finds the 1000 entry by its value to divide the other sizes by.
const qint64 sizes[] = {1000, 1000000};
// Set in main from TOLU_BENCH_SERVER or from the private server's state file, and in the memory
// child from the environment. database() appends a dbname to it for each card table.
QString g_server; // the connection string of the server, database "postgres"

// Built once, on the first call. Index 0 is the key that findFirst looks up. Index 3 is written by
// the memory walk and index 4 by Update.
const QStringList &columns()
{
    static const QStringList c{QStringLiteral(u"积分卡号"), QStringLiteral(u"用户名"),
        QStringLiteral(u"开卡日期"), QStringLiteral(u"备注"), QStringLiteral(u"当前积分")};
    return c;
}

// For example, with g_server "host=/tmp" and 1000 cards this gives "host=/tmp dbname=cards_1000".
QString database(qint64 cards) { return g_server + QStringLiteral(" dbname=cards_%1").arg(cards); }

// Statements that return rows count as success as well as plain commands. On failure the statement
// is printed with the server's message, and the result is cleared either way.
bool run(PGconn *conn, const QString &sql)
{
    PGresult *result = PQexec(conn, sql.toUtf8().constData());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s: %s", qPrintable(sql), PQresultErrorMessage(result));
    PQclear(result);
    return ok;
}

// Makes database cards_<n> with n cards, once per run of the benchmark.
bool makeDatabase(qint64 cards)
{
    // Connects to the server's own database, because PostgreSQL cannot drop a database over a
    // connection to that same database.
    PGconn *admin = PQconnectdb(g_server.toUtf8().constData());
    // The chain stops at the first failure. A cards_<n> left from an earlier run is replaced, so
    // each run starts from the same rows.
    bool ok = PQstatus(admin) == CONNECTION_OK
        && run(admin, QStringLiteral("DROP DATABASE IF EXISTS cards_%1").arg(cards))
        && run(admin, QStringLiteral("CREATE DATABASE cards_%1").arg(cards));
    // Finished even when the connection failed, since PQconnectdb hands back a connection object
    // in that case too.
    PQfinish(admin);
    if (!ok)
        return false;
    PGconn *conn = PQconnectdb(database(cards).toUtf8().constData());
    ok = PQstatus(conn) == CONNECTION_OK;
    // The schema is sent one statement at a time. Empty pieces, such as the one after the final
    // semicolon, are skipped, and once a statement fails the rest are not sent.
    for (const QString &statement : serverSchema().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (ok && !statement.trimmed().isEmpty())
            ok = run(conn, statement);
    // Row i gets key i, user 'user'||i, a fixed date, remark 'r'||i and points i % 1000. For
    // example, i = 1500 gives '1500', 'user1500', …, 'r1500', '500'. VACUUM ANALYZE runs last so
    // the planner has statistics for the full table before any timing.
    ok = ok && run(conn, QStringLiteral("INSERT INTO dl (ma) VALUES ('X')"))
        && run(conn,
            QStringLiteral(
                "INSERT INTO hm (积分卡号, 用户名, 开卡日期, 备注, 当前积分) "
                "SELECT i::text, 'user' || i, '2010年09月25日 12时58分26秒', 'r' || i, (i % 1000)::text "
                "FROM generate_series(1, %1) i")
                .arg(cards))
        && run(conn, QStringLiteral("VACUUM ANALYZE hm"));
    PQfinish(conn);
    return ok;
}

// The same statements as the record source, straight through libpq.
class RawCards {
public:
    // Also runs when open failed, releasing the failed connection object.
    ~RawCards() { PQfinish(m_conn); }
    bool open(const QString &conninfo)
    {
        // UTF-8 is requested so that step can decode every value with fromUtf8 and the column
        // names in the statements arrive as sent.
        m_conn = PQconnectdb((conninfo + QStringLiteral(" client_encoding=UTF8")).toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            return false;
        // id comes first in the select list. step reads column 0 as id and the rest into row, so
        // row holds the five values in columns() order.
        QStringList select{QStringLiteral("id")};
        for (const QString &c : columns())
            select.append(quotedIdentifier(c));
        const QString list = select.join(QStringLiteral(", "));
        const QString from = QStringLiteral("SELECT %1 FROM \"hm\" ").arg(list);
        // Each statement is prepared once under a fixed name that step passes to PQexecPrepared,
        // and the first failed prepare makes open return false. "next" and "previous" take the
        // current id as $1, and find returns the lowest id among case-insensitive key matches.
        return prepare("first", from + QStringLiteral("ORDER BY id LIMIT 1"))
            && prepare("last", from + QStringLiteral("ORDER BY id DESC LIMIT 1"))
            && prepare("next", from + QStringLiteral("WHERE id > $1 ORDER BY id LIMIT 1"))
            && prepare("previous", from + QStringLiteral("WHERE id < $1 ORDER BY id DESC LIMIT 1"))
            && prepare("find",
                QStringLiteral(
                    "SELECT %1 FROM \"hm\" WHERE lower(\"积分卡号\" COLLATE \"C\") = lower($1::text "
                    "COLLATE \"C\") ORDER BY id LIMIT 1")
                    .arg(list))
            && prepare("update",
                QStringLiteral("UPDATE \"hm\" SET \"当前积分\" = $1 WHERE id = $2 RETURNING %1").arg(list))
            && prepare("insert",
                QStringLiteral(
                    "INSERT INTO \"hm\" (\"积分卡号\", \"用户名\", \"开卡日期\", \"备注\", \"当前积分\") "
                    "VALUES ($1, $2, $3, $4, $5) RETURNING %1")
                    .arg(list))
            && prepare("delete", QStringLiteral("DELETE FROM \"hm\" WHERE id = $1"));
    }
    // Runs a prepared statement and takes its row, if any, as the current one.
    bool step(const char *name, const std::vector<QByteArray> &params)
    {
        // values holds only pointers into params, which the caller keeps alive for the whole call.
        std::vector<const char *> values;
        for (const QByteArray &p : params)
            values.push_back(p.constData());
        // No lengths or formats are given and the result format is 0, so parameters and results
        // are NUL-terminated text.
        PGresult *result
            = PQexecPrepared(m_conn, name, int(values.size()), values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        // With no row, id and row keep their previous values. So when next or previous runs off
        // the end, the caller can still restart from first or last.
        if (ok && PQntuples(result) > 0) {
            id = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
            row.clear();
            // SQL NULL becomes a null QString. Other values are decoded with their explicit
            // length.
            for (int i = 1; i < PQnfields(result); ++i)
                row.append(PQgetisnull(result, 0, i)
                        ? QString()
                        : QString::fromUtf8(PQgetvalue(result, 0, i), PQgetlength(result, 0, i)));
        }
        // False both on failure and on an empty result, so callers test the return value first.
        found = ok && PQntuples(result) > 0;
        PQclear(result);
        return ok;
    }
    qint64 id = 0;
    bool found = false;
    QStringList row;

private:
    // No parameter types are passed, so the server infers each $n from its context; find casts its
    // $1 to text explicitly.
    bool prepare(const char *name, const QString &sql)
    {
        PGresult *result = PQprepare(m_conn, name, sql.toUtf8().constData(), 0, nullptr);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return ok;
    }
    PGconn *m_conn = nullptr;
};

// Spreads look-ups over keys 1..cards. With 1000 cards, i = 1 gives 1 + 7919 % 1000 = 920 and i =
// 2 gives 1 + 15838 % 1000 = 839.
QString key(qint64 i, qint64 cards) { return QString::number(1 + (i * 7919) % cards); }

void viaRecordSource(benchmark::State &state, qint64 cards, char op)
{
    // Opened outside the timed loop, so connecting is not part of the measured time.
    ServerRecordSource rs;
    if (!rs.open(database(cards), QStringLiteral("hm")))
        return state.SkipWithError(qPrintable(rs.error().message()));
    bool found = false;
    // Positions on the middle card before timing, so that Update and the walks start from an
    // existing record. Whether it was found is not checked.
    rs.findFirst(columns().at(0), QString::number(cards / 2), &found);
    qint64 i = 0;
    // MoveNext and MovePrevious wrap to the other end on reaching EOF or BOF, so the walk
    // continues for any iteration count.
    for (auto _ : state) {
        bool ok = true;
        switch (op) {
        case 'F': ok = rs.moveFirst(); break;
        case 'L': ok = rs.moveLast(); break;
        case 'N':
            ok = rs.moveNext();
            if (ok && rs.atEOF())
                ok = rs.moveFirst();
            break;
        case 'P':
            ok = rs.movePrevious();
            if (ok && rs.atBOF())
                ok = rs.moveLast();
            break;
        case 'K': ok = rs.findFirst(columns().at(0), key(++i, cards), &found); break;
        case 'U': ok = rs.update({{columns().at(4), QString::number(++i)}}); break;
        case 'A':
            // Added rows stay in the table. It grows across iterations and rounds until the next
            // run recreates the database.
            ok = rs.insert({{columns().at(0), QStringLiteral("N%1").arg(++i)},
                {columns().at(1), QStringLiteral(u"新用户")},
                {columns().at(2), QStringLiteral(u"2010年10月05日 17时25分45秒")},
                {columns().at(3), QString()}, {columns().at(4), QStringLiteral("0")}});
            break;
        case 'D':
            // The insert that supplies a record to delete runs with the timer paused, so only
            // deleteCurrent is measured.
            state.PauseTiming();
            ok = rs.insert({{columns().at(0), QStringLiteral("D%1").arg(++i)}});
            state.ResumeTiming();
            ok = ok && rs.deleteCurrent();
            break;
        }
        // The first failure ends this benchmark. RatioReporter leaves errored runs out of the
        // table.
        if (!ok)
            return state.SkipWithError(qPrintable(rs.error().message()));
    }
}

// Mirrors viaRecordSource case by case, using the RawCards statements on the same database.
void viaLibpq(benchmark::State &state, qint64 cards, char op)
{
    RawCards db;
    if (!db.open(database(cards)))
        return state.SkipWithError("cannot open");
    // Finds the middle card, like the record-source side, so that db.id starts at an existing row.
    db.step("find", {QByteArray::number(cards / 2)});
    qint64 i = 0;
    for (auto _ : state) {
        bool ok = true;
        switch (op) {
        case 'F': ok = db.step("first", {}); break;
        case 'L': ok = db.step("last", {}); break;
        case 'N':
            // Wraps on !found, because step leaves id unchanged when no row comes back.
            ok = db.step("next", {QByteArray::number(db.id)});
            if (ok && !db.found)
                ok = db.step("first", {});
            break;
        case 'P':
            ok = db.step("previous", {QByteArray::number(db.id)});
            if (ok && !db.found)
                ok = db.step("last", {});
            break;
        case 'K': ok = db.step("find", {key(++i, cards).toUtf8()}); break;
        // $1 is the new points value and $2 the current id. RETURNING refreshes row.
        case 'U': ok = db.step("update", {QByteArray::number(++i), QByteArray::number(db.id)}); break;
        case 'A':
            // The fourth value is an empty byte array, so it is sent as an empty text value.
            ok = db.step("insert",
                {QStringLiteral("N%1").arg(++i).toUtf8(), QStringLiteral(u"新用户").toUtf8(),
                    QStringLiteral(u"2010年10月05日 17时25分45秒").toUtf8(), QByteArray(""),
                    QByteArray("0")});
            break;
        case 'D':
            state.PauseTiming();
            ok = db.step("insert", {QStringLiteral("D%1").arg(++i).toUtf8(), {}, {}, {}, QByteArray("0")});
            state.ResumeTiming();
            // db.id was set by the paused insert's RETURNING, so only that new row is deleted.
            ok = ok && db.step("delete", {QByteArray::number(db.id)});
            break;
        }
        if (!ok)
            return state.SkipWithError("statement failed");
    }
}

// Peak resident memory of this process, in KB.
long peakKb()
{
    // Reads the Linux status file and returns -1 if it cannot be opened or has no VmHWM line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The child of the memory measurement: opens cards (0: nothing), walks,
// prints its peak memory.
int walkAndReport(qint64 cards)
{
    // With 0 only the bare process is measured. Otherwise every step must succeed, and the middle
    // key must actually be found.
    if (cards > 0) {
        ServerRecordSource rs;
        bool found = false;
        if (!rs.open(database(cards), QStringLiteral("hm")) || !rs.moveLast() || !rs.movePrevious()
            || !rs.moveFirst() || !rs.moveNext()
            || !rs.findFirst(columns().at(0), QString::number(cards / 2), &found) || !found
            || !rs.update({{columns().at(3), QStringLiteral("m")}})) {
            std::fprintf(stderr, "%s\n", qPrintable(rs.error().message()));
            return 1;
        }
    }
    // The only thing written to standard output, which reportMemory reads as the figure.
    std::printf("%ld\n", peakKb());
    return 0;
}

void reportMemory()
{
    std::printf("Peak memory (VmHWM) of a process that opens the card table and walks through it:\n");
    for (const qint64 cards : {qint64(0), qint64(1000), qint64(1000000)}) {
        // Each size runs in a fresh process because VmHWM never falls within a process, so one
        // size would mask the next.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList env = QProcess::systemEnvironment();
        // Passes on the server in use, including a privately started one that the user's
        // environment does not name.
        env.append(QStringLiteral("TOLU_BENCH_SERVER=") + g_server);
        child.setEnvironment(env);
        // Runs this same executable with --memory=<cards>, which main handles before Google
        // Benchmark sees the arguments.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory=%1").arg(cards)});
        // Waits up to 60 seconds. The row then shows whatever the child had printed by then.
        child.waitForFinished(60000);
        std::printf("  %-9s %s KB\n", cards == 0 ? "no table" : qPrintable(QString::number(cards)),
            child.readAllStandardOutput().trimmed().constData());
    }
    std::printf("\n");
    std::fflush(stdout);
}

struct Times {
    // Entry k is the k-th round reported for that operation, size and side.
    std::vector<double> rs, raw; // per round, microseconds
};

// Names are "<operation>/<side>/<cards>/round<k>".
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Benchmarks run in registration order, which is round by round, so the times arrive in round
    // order.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Only per-iteration results are kept. Errored runs and aggregate rows are skipped.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // For example, "Update/libpq/1000000/round3" splits into operation, side and size. Any
            // side but "RecordSource" counts as raw, and times are in microseconds as registered.
            const QStringList parts = QString::fromStdString(run.benchmark_name()).split(QLatin1Char('/'));
            if (parts.size() < 4)
                continue;
            Times &t = m_times[parts[0].toStdString()][parts[2].toLongLong()];
            (parts[1] == QLatin1String("RecordSource") ? t.rs : t.raw).push_back(run.GetAdjustedRealTime());
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf(
            "\nWall-clock microseconds per operation, median of the rounds. Ratios: the median of the "
            "rounds' own ratios (lowest-highest).\n\n"
            "| operation | cards | record source | raw libpq | record source / libpq | 1M / 1k (record "
            "source) |\n"
            "|---|---:|---:|---:|---:|---:|\n");
        // For example, ratios {1.2, 1.5, 1.3} give "1.30 (1.20-1.50)", using the median from
        // bench::figure. An empty list leaves the cell blank.
        const auto spread = [](const std::vector<double> &ratios) {
            if (ratios.empty())
                return std::string();
            return QStringLiteral("%1 (%2-%3)")
                .arg(bench::figure(ratios).median, 0, 'f', 2)
                .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                .toStdString();
        };
        // std::map prints operations in alphabetical order and sizes in ascending order.
        for (const auto &[op, bySize] : m_times) {
            for (const auto &[cards, t] : bySize) {
                std::vector<double> ratios, scale;
                // Pairs rounds by index, up to the shorter of the two lists.
                for (size_t i = 0; i < std::min(t.rs.size(), t.raw.size()); ++i)
                    ratios.push_back(t.rs[i] / t.raw[i]);
                // Only sizes other than 1000 get a scale, which divides each round's time by the
                // same round's 1000-card time; 45.0 / 30.0 gives 1.50. The 1000-card rows leave
                // this column blank.
                const auto small = bySize.find(1000);
                if (cards != 1000 && small != bySize.end())
                    for (size_t i = 0; i < std::min(t.rs.size(), small->second.rs.size()); ++i)
                        scale.push_back(t.rs[i] / small->second.rs[i]);
                std::printf("| %s | %lld | %.1f | %.1f | %s | %s |\n", op.c_str(),
                    static_cast<long long>(cards), bench::figure(t.rs).median, bench::figure(t.raw).median,
                    spread(ratios).c_str(), spread(scale).c_str());
            }
        }
    }

private:
    // Maps operation name to card count to per-round times.
    std::map<std::string, std::map<qint64, Times>> m_times;
};

void registerAll(int rounds)
{
    // The letter is what viaRecordSource and viaLibpq switch on. The name starts the benchmark
    // name that RatioReporter splits.
    const std::vector<std::pair<const char *, char>> ops
        = {{"MoveFirst", 'F'}, {"MoveLast", 'L'}, {"MoveNext", 'N'}, {"MovePrevious", 'P'},
            {"FindFirst", 'K'}, {"Update", 'U'}, {"Add", 'A'}, {"Delete", 'D'}};
    // Round by round, every operation at both sizes on both sides, so that
    // a slow spell of the machine falls on all of them alike.
    for (int round = 1; round <= rounds; ++round) {
        for (const auto &[name, op] : ops) {
            for (const qint64 cards : sizes) {
                for (const char *side : {"RecordSource", "libpq"}) {
                    // For example, "MoveNext/RecordSource/1000/round1". RatioReporter reads the
                    // side from the second part and the size from the third.
                    const std::string full = std::string(name) + "/" + side + "/" + std::to_string(cards)
                        + "/round" + std::to_string(round);
                    const bool viaRs = std::strcmp(side, "RecordSource") == 0;
                    benchmark::RegisterBenchmark(full.c_str(),
                        [cards, op = op, viaRs](benchmark::State &s) {
                            viaRs ? viaRecordSource(s, cards, op) : viaLibpq(s, cards, op);
                        })
                        ->Unit(benchmark::kMicrosecond)
                        ->UseRealTime()
                        ->MinTime(0.3);
                }
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // Handled first and returned from at once, so a memory child never starts a server or
        // registers benchmarks.
        if (std::strncmp(argv[i], "--memory=", 9) == 0) {
            g_server = qEnvironmentVariable("TOLU_BENCH_SERVER");
            return walkAndReport(std::atoll(argv[i] + 9));
        }
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    // Initialize removes the flags it recognizes, so whatever is left over is reported as
    // unrecognized.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    // Holds the path of the server's state file and is removed when main returns.
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("server"));
    g_server = qEnvironmentVariable("TOLU_BENCH_SERVER");
    const bool own = g_server.isEmpty();
    if (own) {
        // The script starts the server and writes its connection string into the state file, which
        // is read next. If the script fails, main stops before doing anything else.
        if (QProcess::execute(QStringLiteral(TOLU_TEST_SERVER_SCRIPT), {QStringLiteral("start"), state}) != 0)
            return 1;
        QFile file(state);
        file.open(QIODevice::ReadOnly);
        g_server = QString::fromUtf8(file.readAll()).trimmed();
    }
    bool ok = true;
    // A server named by TOLU_BENCH_SERVER also has its cards_1000 and cards_1000000 databases
    // dropped and recreated.
    for (const qint64 cards : sizes)
        ok = ok && makeDatabase(cards);
    if (ok) {
        reportMemory();
        registerAll(rounds);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    // Stops only a server started here, and does so even when database creation failed.
    if (own)
        QProcess::execute(QStringLiteral(TOLU_TEST_SERVER_SCRIPT), {QStringLiteral("stop"), state});
    return ok ? 0 : 1;
}
