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

// The program's own "convert" (workbook and sketches) against the minimal C converter (the same
// workbook cells only), on the same 400 x 150 dump.
void BM_ConvertDump(benchmark::State& state) {
  const fs::path folder = korbi::bench::benchFolder("korbi-convert-bench");
  const fs::path dump = folder / "survey.dmp";
  std::ofstream(dump, std::ios::binary) << korbi::toDmpText(korbi::bench::surveyTransfer(400, 150));
  const std::string korbiOut = (folder / "korbi.xlsx").string();
  const std::string minimalOut = (folder / "minimal.xlsx").string();

  double korbiMs = 0;
  double minimalMs = 0;
  for (auto _ : state) {
    const double k = runTimed({KORBI_LINK_EXE, "convert", dump.string(), "--xlsx", korbiOut,
                               "--svg", (folder / "svg").string()});
    const double m = runTimed({MINIMAL_CONVERT_EXE, dump.string(), minimalOut});
    if (k < 0 || m < 0) {
      state.SkipWithError(k < 0 ? "korbi-link convert failed" : "minimal_convert failed");
      break;
    }
    korbiMs += k;
    minimalMs += m;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["korbi_link_ms"] = korbiMs / runs;
  state.counters["minimal_ms"] = minimalMs / runs;
  state.counters["ratio"] = minimalMs > 0 ? korbiMs / minimalMs : 0;
  fs::remove_all(folder);
}
BENCHMARK(BM_ConvertDump)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The leg checks of the 400 x 150 survey against convert's listing of the same dump: both read
// and decode it, and check adds the checks of every leg.
void BM_CheckAgainstConvert(benchmark::State& state) {
  const fs::path folder = korbi::bench::benchFolder("korbi-check-bench");
  const fs::path dump = folder / "survey.dmp";
  std::ofstream(dump, std::ios::binary) << korbi::toDmpText(korbi::bench::surveyTransfer(400, 150));
  double checkMs = 0;
  double convertMs = 0;
  for (auto _ : state) {
    const double c = runTimed({KORBI_LINK_EXE, "check", dump.string()});
    const double v = runTimed({KORBI_LINK_EXE, "convert", dump.string()});
    if (c < 0 || v < 0) {
      state.SkipWithError("korbi-link failed");
      break;
    }
    checkMs += c;
    convertMs += v;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["check_ms"] = checkMs / runs;
  state.counters["convert_ms"] = convertMs / runs;
  state.counters["ratio"] = convertMs > 0 ? checkMs / convertMs : 0;
  fs::remove_all(folder);
}
BENCHMARK(BM_CheckAgainstConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The start-up of a subcommand that does little, run in turn with a Qt Core program that prints
// its version: "check" of a small dump (5 sections of 20 shots) and "--version" (which also loads
// the serial library). Both pay for their loading; a subcommand that mapped the window's
// libraries would take several times the yardstick.
void BM_StartUpAgainstQtCore(benchmark::State& state, std::vector<std::string> command) {
  const fs::path folder = korbi::bench::benchFolder("korbi-startup-bench");
  const fs::path dump = folder / "small.dmp";
  std::ofstream(dump, std::ios::binary) << korbi::toDmpText(korbi::bench::surveyTransfer(5, 20));
  command.insert(command.begin(), KORBI_LINK_EXE);
  for (std::string& arg : command)
    if (arg == "DUMP") arg = dump.string();
  double korbiMs = 0;
  double qtCoreMs = 0;
  for (auto _ : state) {
    const double k = runTimed(command);
    const double q = runTimed({QTCORE_VERSION_EXE});
    if (k < 0 || q < 0) {
      state.SkipWithError(k < 0 ? "korbi-link failed" : "the Qt Core program failed");
      break;
    }
    korbiMs += k;
    qtCoreMs += q;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["korbi_link_ms"] = korbiMs / runs;
  state.counters["qtcore_ms"] = qtCoreMs / runs;
  state.counters["ratio"] = qtCoreMs > 0 ? korbiMs / qtCoreMs : 0;
  fs::remove_all(folder);
}
BENCHMARK_CAPTURE(BM_StartUpAgainstQtCore, check, std::vector<std::string>{"check", "DUMP"})
    ->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK_CAPTURE(BM_StartUpAgainstQtCore, version, std::vector<std::string>{"--version"})
    ->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
