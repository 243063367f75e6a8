#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "excelexport.h"
#include "survey_fixture.h"
#include "transferdecoder.h"

namespace {

// "Export as XLS" of a full instrument: 400 sections of 150 shots, one sheet each.
void BM_ExportWorkbook(benchmark::State& state) {
  korbi::SectionList list;
  korbi::decodeTransfer(korbi::bench::surveyTransfer(400, 150), list);
  std::string folder =
      (std::filesystem::temp_directory_path() / "korbi-export-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::filesystem::path file = std::filesystem::path(folder) / "survey.xlsx";
  for (auto _ : state) korbi::exportAsExcel(list, file);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
