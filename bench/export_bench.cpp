#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "presentation/caveexport.h"
#include "presentation/excelexport.h"
#include "support/survey_fixture.h"
#include "survey/transferdecoder.h"

namespace {

// "Export as XLS" of a full instrument: 400 sections of 150 shots, one sheet each.
void BM_ExportWorkbook(benchmark::State& state) {
  korbi::SectionList list;
  korbi::decodeTransfer(korbi::bench::surveyTransfer(400, 150), list);
  const std::filesystem::path folder = korbi::bench::benchFolder("korbi-export-bench");
  const std::filesystem::path file = folder / "survey.xlsx";
  for (auto _ : state) korbi::exportAsExcel(list, file);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Sections that all carry one name, each one leg and its closing EOC shot.
korbi::SectionList sameNamedSections(int count) {
  korbi::SectionList decoded;
  korbi::decodeTransfer(korbi::bench::surveyTransfer(count, 2), decoded);
  korbi::SectionList list;
  for (const auto& section : decoded.sections) {
    auto renamed = std::make_shared<korbi::Section>(*section);
    renamed->name = "S01";
    list.sections.push_back(std::move(renamed));
  }
  return list;
}

// A dump whose sections all carry one name, exported for Survex: each survey name after the
// first needs its own suffix, so the cost of choosing them must stay linear in their number.
void BM_ExportSvxOfSameNamedSections(benchmark::State& state) {
  const korbi::SectionList list = sameNamedSections(static_cast<int>(state.range(0)));
  const std::filesystem::path folder = korbi::bench::benchFolder("korbi-export-bench");
  const std::filesystem::path file = folder / "survey.svx";
  for (auto _ : state) korbi::exportCaveFormat(list, korbi::CaveFormat::Survex, file);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportSvxOfSameNamedSections)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The survey names alone, without the text and the file.
void BM_SurveyNamesOfSameNamedSections(benchmark::State& state) {
  const korbi::SectionList list = sameNamedSections(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::vector<std::string> names = korbi::surveyNamesFor(list);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_SurveyNamesOfSameNamedSections)->Arg(15000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
