// The pieces of the cave's geometry engine on a cave of 200 sections of 150 shots: cavern with
// its positions read back against cavern alone on the same .svx, once through the .3d read as it
// stands and once through dump3d and the reading of its text; the reading of the .3d alone and of
// dump3d's text alone; and the conversion of every station's grid position into latitude and
// longitude.
#include <benchmark/benchmark.h>

#include <QString>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "cave_fixture.h"
#include "geometry/coordinates.h"
#include "geometry/dump3d.h"
#include "geometry/model3d.h"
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

// cavern followed by `positions` (which reads cavern's .3d and gives its count of stations),
// against cavern alone on the same .svx, the two run in turn.
template <typename Positions>
void cavernPositionsAgainstCavernAlone(benchmark::State& state, Positions positions) {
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
    QString problem = cavern.problem;
    if (cavern.ok()) stations = positions(cavern.model, problem);
    positionsMs += millisecondsSince(start);
    if (!problem.isEmpty()) {
      state.SkipWithError(qPrintable(problem));
      return;
    }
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

void BM_CavernWithItsModelReadAgainstCavernAlone(benchmark::State& state) {
  cavernPositionsAgainstCavernAlone(state, [](const QString& model, QString& problem) {
    const korbi::ModelRead read = korbi::readModel(model);
    problem = read.problem;
    return read.model.stations.size();
  });
}
BENCHMARK(BM_CavernWithItsModelReadAgainstCavernAlone)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_CavernPositionsAgainstCavernAlone(benchmark::State& state) {
  cavernPositionsAgainstCavernAlone(state, [](const QString& model, QString& problem) {
    const korbi::ModelDump dump = korbi::dumpModel(model);
    problem = dump.problem;
    return dump.model.stations.size();
  });
}
BENCHMARK(BM_CavernPositionsAgainstCavernAlone)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void BM_Read3dModel(benchmark::State& state) {
  const CaveFixture& f = fixture();
  const korbi::CavernOutput cavern = korbi::runCavernOnFile(QString::fromStdString(f.svx.string()));
  if (!cavern.ok()) {
    state.SkipWithError(qPrintable(cavern.problem));
    return;
  }
  const std::string bytes = korbi::readRegularFile(cavern.model.toStdString());
  std::size_t stations = 0;
  for (auto _ : state) {
    const korbi::CavernModel model = korbi::read3dModel(bytes);
    stations = model.stations.size();
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["stations"] = static_cast<double>(stations);
  state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK(BM_Read3dModel)->Unit(benchmark::kMillisecond);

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
