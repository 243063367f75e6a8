#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dmpformat.h"
#include "survey_fixture.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

// Runs the command and returns its wall time in milliseconds, or a negative value on failure.
// What it prints goes to /dev/null.
double runTimed(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
void runInTurn(benchmark::State& state, const TimedCommand& first, const TimedCommand& second) {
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

// A new folder holding DUMP, a dump of `sections` x `shots`; removed at the end of the scope.
class DumpFolder {
 public:
  DumpFolder(const char* name, int sections, int shots)
      : path(korbi::bench::benchFolder(name)), dump((path / "survey.dmp").string()) {
    std::ofstream(dump, std::ios::binary)
        << korbi::toDmpText(korbi::bench::surveyTransfer(sections, shots));
  }
  ~DumpFolder() { fs::remove_all(path); }
  const fs::path path;
  const std::string dump;
};

// The program's own "convert" (workbook and sketches) against the minimal C converter (the same
// workbook cells only), on the same 400 x 150 dump.
void BM_ConvertDump(benchmark::State& state) {
  const DumpFolder folder("korbi-convert-bench", 400, 150);
  runInTurn(state,
            {"korbi_link", {KORBI_LINK_EXE, "convert", folder.dump, "--xlsx",
                            (folder.path / "korbi.xlsx").string(), "--svg",
                            (folder.path / "svg").string()}},
            {"minimal", {MINIMAL_CONVERT_EXE, folder.dump,
                         (folder.path / "minimal.xlsx").string()}});
}
BENCHMARK(BM_ConvertDump)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The leg checks of the 400 x 150 survey against convert's listing of the same dump: both read
// and decode it, and check adds the checks of every leg.
void BM_CheckAgainstConvert(benchmark::State& state) {
  const DumpFolder folder("korbi-check-bench", 400, 150);
  runInTurn(state, {"check", {KORBI_LINK_EXE, "check", folder.dump}},
            {"convert", {KORBI_LINK_EXE, "convert", folder.dump}});
}
BENCHMARK(BM_CheckAgainstConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The start-up of a subcommand that does little, run in turn with a Qt Core program that prints
// its version: "check" of a small dump (5 sections of 20 shots) and "--version" (which also loads
// the serial library). A subcommand that mapped the window's libraries would take several times
// the yardstick.
void BM_StartUpAgainstQtCore(benchmark::State& state, std::vector<std::string> arguments) {
  const DumpFolder folder("korbi-startup-bench", 5, 20);
  std::vector<std::string> command{KORBI_LINK_EXE};
  for (const std::string& arg : arguments) command.push_back(arg == "DUMP" ? folder.dump : arg);
  runInTurn(state, {"korbi_link", command}, {"qtcore", {QTCORE_VERSION_EXE}});
}
BENCHMARK_CAPTURE(BM_StartUpAgainstQtCore, check, std::vector<std::string>{"check", "DUMP"})
    ->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK_CAPTURE(BM_StartUpAgainstQtCore, version, std::vector<std::string>{"--version"})
    ->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
