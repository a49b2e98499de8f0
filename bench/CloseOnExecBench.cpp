// Fork to exec of a daemon child with a descriptor limit of 1048576: the
// monitor's close-on-exec marking against the plain walk up to the limit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "CloseOnExec.h"

namespace {

// Without the right to raise the hard limit to 1048576 the benchmark runs
// at the hard limit, which it reports as its label.
void raiseDescriptorLimit(benchmark::State& state) {
    rlimit limit{1048576, 1048576};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 && getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    state.SetLabel("RLIMIT_NOFILE " + std::to_string(sysconf(_SC_OPEN_MAX)));
}

template <void (*mark)()> void forkMarkAndExec(benchmark::State& state) {
    raiseDescriptorLimit(state);
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0) {
            mark();
            execl("/bin/true", "true", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("child failed");
    }
}

void noMarking() {}

BENCHMARK(forkMarkAndExec<noMarking>)
    ->Name("ForkExecMarkCloseOnExec/fork+exec")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(forkMarkAndExec<markDescriptorsCloseOnExec>)
    ->Name("ForkExecMarkCloseOnExec/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(forkMarkAndExec<markDescriptorsCloseOnExecByLimit>)
    ->Name("ForkExecMarkCloseOnExecByLimit/ours")
    ->Unit(benchmark::kMicrosecond);

} // namespace
