// Time from process start to the login window painted, and to the card
// window painted after logging in, beside a bare Qt window of the same size.
// Each iteration starts the probe program afresh; the times are wall-clock
// milliseconds measured from just before the process is spawned.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Run {
    long long start = 0;
    long long login = 0;
    long long cards = 0;
    bool ok = false;
};

// Spawns the probe with the given arguments and collects the times it prints.
Run runProbe(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(TOLU_STARTUP_PROBE));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    Run run;
    if (pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

    run.start = monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TOLU_STARTUP_PROBE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return run;
    }
    FILE *out = fdopen(pipeFds[0], "r");
    char line[128];
    while (out && std::fgets(line, sizeof line, out)) {
        long long t = 0;
        if (std::sscanf(line, "login %lld", &t) == 1)
            run.login = t;
        else if (std::sscanf(line, "cards %lld", &t) == 1)
            run.cards = t;
    }
    if (out)
        std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string dataFolder()
{
    static std::string folder = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp ? tmp : "/tmp") + "/tolu-startup-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            return std::string();
        std::string dir(buf.data());
        runProbe({"prepare", dir});
        return dir;
    }();
    return folder;
}

// One benchmark: starts the probe with the given arguments per iteration and
// times from the spawn to the moment that the chosen window painted.
void timeWindow(benchmark::State &state, const std::vector<std::string> &args, long long Run::*shown)
{
    for (auto _ : state) {
        const Run run = runProbe(args);
        if (!run.ok || run.*shown == 0) {
            state.SkipWithError("probe failed");
            break;
        }
        state.SetIterationTime(double(run.*shown - run.start) / 1e9);
    }
}

void BM_MinimalQtWindowShown(benchmark::State &state) { timeWindow(state, {"minimal"}, &Run::login); }

void BM_ProgramLoginWindowShown(benchmark::State &state)
{
    timeWindow(state, {"program", dataFolder()}, &Run::login);
}

void BM_ProgramCardWindowShownAfterLogin(benchmark::State &state)
{
    timeWindow(state, {"program", dataFolder()}, &Run::cards);
}

} // namespace

BENCHMARK(BM_MinimalQtWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProgramLoginWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ProgramCardWindowShownAfterLogin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

int main(int argc, char **argv)
{
    // The probe runs on the offscreen platform unless told otherwise, so
    // that the figures do not depend on a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
