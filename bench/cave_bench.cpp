// A cave of 200 sections of 150 shots, as whole processes side by side: "cave export --svx"
// against "convert --svx" of the same sections in one .dmp, and "cave loops" against cavern
// alone on the exported .svx.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cavefolder.h"
#include "dmpformat.h"
#include "fileio.h"
#include "survey_fixture.h"
#include "timed_run.h"

namespace {
namespace fs = std::filesystem;
using korbi::bench::runInTurn;
using korbi::bench::runTimed;

// The cave's folder, the same sections as one .dmp, and the cave's exported .svx: 200 sections of
// 150 shots from 20 transfers of 10, each section tied at its first station to the last one of
// the section before it and every fourth one's last station back into the section three before,
// which closes 49 loops.
struct CaveFixture {
  fs::path folder;
  fs::path dump;
  fs::path svx;
  CaveFixture() {
    const fs::path root = korbi::bench::benchFolder("korbi-cave-bench");
    folder = root / "cave";
    dump = root / "all.dmp";
    svx = root / "cave.svx";
    fs::create_directories(root / "cavern");
    const std::vector<std::uint8_t> bytes = korbi::bench::surveyTransfer(200, 150);
    korbi::writeFileAtomically(dump, korbi::toDmpText(bytes));
    korbi::CaveFolder cave = korbi::createCaveFolder(folder, "Bench Cave");
    korbi::Cave changed = cave.cave;
    std::vector<korbi::CaveTransfer> transfers;
    const auto blocks = korbi::sectionBlocks(bytes);
    for (std::size_t first = 0; first < blocks.size(); first += 10) {
      std::vector<std::uint8_t> part;
      for (std::size_t i = first; i < first + 10 && i < blocks.size(); ++i) {
        part.insert(part.end(), blocks[i].begin(), blocks[i].end());
      }
      transfers.push_back(korbi::decodeCaveTransfer(part));
      korbi::addTransfer(changed, cave.sections, transfers.back(), {});
    }
    const auto station = [&](std::size_t section, std::size_t number) {
      return changed.sections[section].survey + "." + std::to_string(number);
    };
    for (std::size_t i = 1; i < changed.sections.size(); ++i) {
      korbi::tieStations(changed, station(i, 0), station(i - 1, changed.sections[i - 1].legs));
      if (i % 4 == 0)
        korbi::tieStations(changed, station(i, changed.sections[i].legs), station(i - 3, 75));
    }
    korbi::saveCave(cave, changed, transfers);
  }
  ~CaveFixture() { fs::remove_all(folder.parent_path()); }
};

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
