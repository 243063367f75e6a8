// A cave of 200 sections of 150 shots, as whole processes side by side: "cave export --svx"
// against "convert --svx" of the same sections in one .dmp, and "cave loops" against cavern
// alone on the exported .svx.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cave_fixture.h"
#include "timed_run.h"

namespace {
namespace fs = std::filesystem;
using korbi::bench::CaveFixture;
using korbi::bench::runInTurn;
using korbi::bench::runTimed;

CaveFixture& fixture() {
  static CaveFixture made;
  return made;
}

void BM_CaveExportAgainstConvert(benchmark::State& state) {
  const CaveFixture& f = fixture();
  const fs::path out = f.folder.parent_path();
  runInTurn(
      state,
      {"cave_export",
       {KORBI_LINK_EXE, "cave", "export", f.folder.string(), "--svx", (out / "cave.svx").string()}},
      {"convert",
       {KORBI_LINK_EXE, "convert", f.dump.string(), "--svx", (out / "all.svx").string()}});
}
BENCHMARK(BM_CaveExportAgainstConvert)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_CaveLoopsAgainstCavern(benchmark::State& state) {
  const CaveFixture& f = fixture();
  const fs::path out = f.folder.parent_path();
  if (runTimed({KORBI_LINK_EXE, "cave", "export", f.folder.string(), "--svx", f.svx.string()}) <
      0) {
    state.SkipWithError("cave export failed");
    return;
  }
  runInTurn(state, {"cave_loops", {KORBI_LINK_EXE, "cave", "loops", f.folder.string()}},
            {"cavern", {KORBI_CAVERN, "--output=" + (out / "cavern").string(), f.svx.string()}});
}
BENCHMARK(BM_CaveLoopsAgainstCavern)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
