// What putting the sandbox on adds to start-up: the time of apply() itself,
// in a fresh child each iteration (it cannot be taken off again), so the
// fork is not counted.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "sandbox.h"

namespace {

void SandboxApply(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto start = std::chrono::steady_clock::now();
      sandbox::apply();
      const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - start).count();
      ::_exit(::write(fds[1], &ns, sizeof ns) == sizeof ns ? 0 : 1);
    }
    ::close(fds[1]);
    std::int64_t ns = -1;
    const bool read = ::read(fds[0], &ns, sizeof ns) == sizeof ns;
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (!read) {
      state.SkipWithError("the child did not report");
      return;
    }
    state.SetIterationTime(static_cast<double>(ns) / 1e9);
  }
}
BENCHMARK(SandboxApply)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
