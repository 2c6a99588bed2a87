// Time from starting the shipped program to its login window's first paint,
// beside a bare window of the same size showing the same picture and text.
// Both are separate executables, started in turn for each iteration and
// timed the same way: from just before the process is spawned to the moment that it prints
// "first-paint <window> <ns>" (TOLU_FIRST_PAINT_EXIT, see app/FirstPaintExit.h),
// on the same clock. After Google Benchmark's own output a table gives the
// median of the repetitions, how widely they spread, and the ratio of the
// two, taken in each repetition.
//
//   tolu-bench-startup [--benchmark_repetitions=N]
//
// The data files are written into a temporary folder first, so that the
// program asks nothing; the folder is removed at the end.

#include "../BenchFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const int repetitions = 12;
const int startsPerRepetition = 4; // of each

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Start {
    long long spawned = 0; // ns, just before the spawn
    long long painted = 0; // ns, as the process printed it; 0: never
    std::string window; // the object name of the window that painted
    bool ok = false;
};

// Runs program with args, its standard error read for the first-paint line.
Start start(const char *program, const std::vector<std::string> &args)
{
    std::vector<char *> argv{const_cast<char *>(program)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    Start run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    run.spawned = monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    FILE *out = fdopen(pipeFds[0], "r");
    char line[512];
    while (out && std::fgets(line, sizeof line, out)) {
        char window[256] = {};
        long long t = 0;
        if (run.painted == 0 && std::sscanf(line, "first-paint %255s %lld", window, &t) == 2) {
            run.painted = t;
            run.window = window;
        }
    }
    if (out)
        std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The folder holding the data files, written once; removed by main().
const std::string &dataFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path templ = std::filesystem::temp_directory_path() / "tolu-startup-XXXXXX";
        std::string buf = templ.string();
        if (!mkdtemp(buf.data()))
            return std::string();
        if (!start(TOLU_STARTUP_PREPARE, {buf}).ok) {
            std::filesystem::remove_all(buf);
            return std::string();
        }
        return buf;
    }();
    return folder;
}

// The medians of each repetition, in milliseconds, by what was started.
std::map<std::string, std::vector<double>> &samples()
{
    static std::map<std::string, std::vector<double>> all;
    return all;
}

// Starts the bare window and the program in turn (which goes first
// alternates), each up to the first paint of its window, and records the
// median of this repetition's starts of each and their ratio.
void startBoth(benchmark::State &state)
{
    const std::string &folder = dataFolder();
    if (folder.empty())
        return state.SkipWithError("the data files could not be written");
    struct Side {
        const char *name;
        const char *program;
        std::vector<std::string> args;
        const char *window;
        std::vector<double> ms;
    };
    Side sides[2] = {{"bare", TOLU_STARTUP_BARE, {folder}, "bare", {}},
        {"program", TOLU_PROGRAM, {"--data-dir", folder}, "Form1", {}}};
    bool bareFirst = true;
    for (auto _ : state) {
        double both = 0;
        for (const int i : {bareFirst ? 0 : 1, bareFirst ? 1 : 0}) {
            Side &side = sides[i];
            const Start run = start(side.program, side.args);
            if (!run.ok || run.painted == 0)
                return state.SkipWithError("a program did not paint a window");
            if (run.window != side.window)
                return state.SkipWithError(("another window came first: " + run.window).c_str());
            side.ms.push_back(double(run.painted - run.spawned) / 1e6);
            both += double(run.painted - run.spawned) / 1e9;
        }
        bareFirst = !bareFirst;
        state.SetIterationTime(both);
    }
    const double bare = bench::figure(sides[0].ms).median, program = bench::figure(sides[1].ms).median;
    samples()["bare"].push_back(bare);
    samples()["program"].push_back(program);
    samples()["ratio"].push_back(program / bare);
}

class StartupReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const bench::Figure bare = bench::figure(samples()["bare"]);
        const bench::Figure program = bench::figure(samples()["program"]);
        const bench::Figure ratio = bench::figure(samples()["ratio"]);
        std::printf("\nMilliseconds from the spawn to the first paint: median of the repetitions, ± half the "
                    "range from the lowest to the highest repetition as a share of the median; the ratio is "
                    "the median of the repetitions' ratios.\n\n"
                    "| window | ms |\n|---|---:|\n"
                    "| bare window, same size, picture and text | %.1f (±%.0f%%) |\n"
                    "| the program's login window | %.1f (±%.0f%%) |\n"
                    "| ratio | %.2f (±%.0f%%) |\n",
            bare.median, bare.spread * 50, program.median, program.spread * 50, ratio.median,
            ratio.spread * 50);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Both run on the offscreen platform unless told otherwise, so that the
    // figures do not depend on a display; both are asked for their first
    // paint.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TOLU_FIRST_PAINT_EXIT", "1", 1);
    std::vector<char *> args = bench::withRepetitions(argc, argv, repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RegisterBenchmark("LoginWindowBesideBareWindow", startBoth)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(startsPerRepetition);
    StartupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!dataFolder().empty())
        std::filesystem::remove_all(dataFolder());
    return 0;
}
