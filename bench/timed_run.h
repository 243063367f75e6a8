#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace korbi::bench {

// Runs the command as a process of its own and returns its wall time in milliseconds, or a
// negative value when it could not start or did not exit with 0. What it prints goes to
// /dev/null.
inline double runTimed(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs two commands in turn, pair by pair, and reports the mean wall time of each under its name
// ("NAME_ms") and the ratio of the first to the second.
struct TimedCommand {
  const char* name;
  std::vector<std::string> command;
};
inline void runInTurn(benchmark::State& state, const TimedCommand& first,
                      const TimedCommand& second) {
  double firstMs = 0;
  double secondMs = 0;
  for (auto _ : state) {
    const double a = runTimed(first.command);
    const double b = runTimed(second.command);
    if (a < 0 || b < 0) {
      state.SkipWithError((std::string(a < 0 ? first.name : second.name) + " failed").c_str());
      return;
    }
    firstMs += a;
    secondMs += b;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters[std::string(first.name) + "_ms"] = firstMs / runs;
  state.counters[std::string(second.name) + "_ms"] = secondMs / runs;
  state.counters["ratio"] = secondMs > 0 ? firstMs / secondMs : 0;
}

}  // namespace korbi::bench
