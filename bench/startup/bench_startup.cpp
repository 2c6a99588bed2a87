// Time from starting the shipped program to its login window's first paint,
// beside a bare window of the same size showing the same picture. Both are
// separate executables started afresh for each iteration and timed the same
// way: from just before the process is spawned to the moment that it prints
// "first-paint <window> <ns>" (TOLU_FIRST_PAINT_EXIT, see app/FirstPaintExit.h),
// on the same clock. After Google Benchmark's own output a table gives the
// median of the repetitions, how widely they spread, and the ratio.
//
//   tolu-bench-startup [--benchmark_repetitions=N]
//
// The data files are written into a temporary folder first, so that the
// program asks nothing; the folder is removed at the end.

#include "../BenchFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
const int startsPerRepetition = 4;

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

// Times the starts of program up to the first paint of the expected window.
void timeStart(benchmark::State &state, const char *program, const std::vector<std::string> &args,
    const char *expectedWindow)
{
    if (dataFolder().empty())
        return state.SkipWithError("the data files could not be written");
    for (auto _ : state) {
        const Start run = start(program, args);
        if (!run.ok || run.painted == 0)
            return state.SkipWithError("the program did not paint a window");
        if (run.window != expectedWindow)
            return state.SkipWithError(("another window came first: " + run.window).c_str());
        state.SetIterationTime(double(run.painted - run.spawned) / 1e9);
    }
}

class StartupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const bench::Figure bare = bench::figure(m_times["BareWindowShown"]);
        const bench::Figure login = bench::figure(m_times["LoginWindowShown"]);
        std::printf("\nMilliseconds from the spawn to the first paint: median of the repetitions, ± half the "
                    "range from the lowest to the highest repetition as a share of the median.\n\n"
                    "| window | ms |\n|---|---:|\n"
                    "| bare window, same size and picture | %.1f (±%.0f%%) |\n"
                    "| the program's login window | %.1f (±%.0f%%) |\n"
                    "| ratio | %.2f |\n",
            bare.median, bare.spread * 50, login.median, login.spread * 50,
            bare.median > 0 ? login.median / bare.median : 0.0);
    }

private:
    std::map<std::string, std::vector<double>> m_times;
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
    for (const auto &[name, program, expected] : {std::tuple{"BareWindowShown", TOLU_STARTUP_BARE, "bare"},
             std::tuple{"LoginWindowShown", TOLU_PROGRAM, "Form1"}}) {
        const bool bare = std::strcmp(program, TOLU_STARTUP_BARE) == 0;
        benchmark::RegisterBenchmark(name,
            [program = program, expected = expected, bare](benchmark::State &state) {
                const std::vector<std::string> args = bare
                    ? std::vector<std::string>{dataFolder()}
                    : std::vector<std::string>{"--data-dir", dataFolder()};
                timeStart(state, program, args, expected);
            })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(startsPerRepetition);
    }
    StartupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!dataFolder().empty())
        std::filesystem::remove_all(dataFolder());
    return 0;
}
