#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/survey_fixture.h"
#include "survey/dmpformat.h"
#include "timed_run.h"

namespace {
namespace fs = std::filesystem;
using korbi::bench::runInTurn;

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
  runInTurn(
      state,
      {"korbi_link",
       {KORBI_LINK_EXE, "convert", folder.dump, "--xlsx", (folder.path / "korbi.xlsx").string(),
        "--svg", (folder.path / "svg").string()}},
      {"minimal", {MINIMAL_CONVERT_EXE, folder.dump, (folder.path / "minimal.xlsx").string()}});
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
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);
BENCHMARK_CAPTURE(BM_StartUpAgainstQtCore, version, std::vector<std::string>{"--version"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
