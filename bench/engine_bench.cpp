// The pieces of the cave's geometry engine on a cave of 200 sections of 150 shots: cavern with
// its positions read back (cavern, dump3d, the reading of its text) against cavern alone on the
// same .svx; the reading of dump3d's text alone; and the conversion of every station's grid
// position into latitude and longitude.
#include <benchmark/benchmark.h>

#include <QString>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cave_fixture.h"
#include "geometry/coordinates.h"
#include "geometry/dump3d.h"
#include "session/survextools.h"
#include "timed_run.h"

namespace {
namespace fs = std::filesystem;
using korbi::bench::CaveFixture;
using korbi::bench::runTimed;

// The fixture's cave exported as .svx by the program.
const CaveFixture& fixture() {
  static const CaveFixture made = [] {
    CaveFixture cave("korbi-engine-bench");
    if (runTimed({KORBI_LINK_EXE, "cave", "export", cave.folder.string(), "--svx",
                  cave.svx.string()}) < 0)
      cave.svx.clear();
    return cave;
  }();
  return made;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_CavernPositionsAgainstCavernAlone(benchmark::State& state) {
  const CaveFixture& f = fixture();
  if (f.svx.empty()) {
    state.SkipWithError("cave export failed");
    return;
  }
  const QString svx = QString::fromStdString(f.svx.string());
  const QString out = QString::fromStdString((f.folder.parent_path() / "cavern").string());
  double positionsMs = 0;
  double cavernMs = 0;
  std::size_t stations = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const korbi::CavernOutput cavern = korbi::runCavernOnFile(svx);
    const korbi::ModelDump dump = cavern.ok() ? korbi::dumpModel(cavern.model) : korbi::ModelDump{};
    positionsMs += millisecondsSince(start);
    if (!cavern.ok() || !dump.ok()) {
      state.SkipWithError(qPrintable(cavern.problem + dump.problem));
      return;
    }
    stations = dump.model.stations.size();
    start = std::chrono::steady_clock::now();
    const korbi::ToolRun alone = korbi::runSurvexTool(
        QStringLiteral("cavern"), {QStringLiteral("--output=") + out, svx}, out);
    cavernMs += millisecondsSince(start);
    if (!alone.ok()) {
      state.SkipWithError(qPrintable(alone.problem));
      return;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["positions_ms"] = positionsMs / runs;
  state.counters["cavern_ms"] = cavernMs / runs;
  state.counters["ratio"] = cavernMs > 0 ? positionsMs / cavernMs : 0;
  state.counters["stations"] = static_cast<double>(stations);
}
BENCHMARK(BM_CavernPositionsAgainstCavernAlone)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_ReadDump3dText(benchmark::State& state) {
  const CaveFixture& f = fixture();
  const korbi::CavernOutput cavern = korbi::runCavernOnFile(QString::fromStdString(f.svx.string()));
  const korbi::ModelDump dump = korbi::dumpModel(cavern.model);
  if (!cavern.ok() || !dump.ok()) {
    state.SkipWithError(qPrintable(cavern.problem + dump.problem));
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(korbi::parseDump3d(dump.text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dump.text.size()));
  state.counters["stations"] = static_cast<double>(dump.model.stations.size());
}
BENCHMARK(BM_ReadDump3dText)->Unit(benchmark::kMillisecond);

void BM_StationsToLatLong(benchmark::State& state) {
  const korbi::CoordinateSystem utm = korbi::CoordinateSystem::fromSurvex("UTM30N");
  std::vector<korbi::GridPoint> grid;
  for (int i = 0; i < 30000; ++i) grid.push_back({550000.0 + i * 0.5, 6000000.0 + (i % 150)});
  for (auto _ : state) benchmark::DoNotOptimize(utm.toLatLong(grid));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * grid.size()));
}
BENCHMARK(BM_StationsToLatLong)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
