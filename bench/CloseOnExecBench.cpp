// Fork to exec of a daemon child with a descriptor limit of 1048576: the
// monitor's close-on-exec marking against the plain walk up to the limit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CloseOnExec.h"

namespace {

void raiseDescriptorLimit(benchmark::State& state) {
    rlimit limit{1048576, 1048576};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        state.SkipWithError("cannot raise RLIMIT_NOFILE to 1048576 (needs root)");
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

BENCHMARK(forkMarkAndExec<noMarking>)->Name("ForkExec/NoMarking")->Unit(benchmark::kMicrosecond);
BENCHMARK(forkMarkAndExec<markDescriptorsCloseOnExec>)->Name("ForkExec/CloseRange")->Unit(benchmark::kMicrosecond);
BENCHMARK(forkMarkAndExec<markDescriptorsCloseOnExecByLimit>)
    ->Name("ForkExec/WalkToLimit")
    ->Unit(benchmark::kMicrosecond);

} // namespace
