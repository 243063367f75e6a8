#include <benchmark/benchmark.h>

#include <string>

#include "presentation/sectionsvg.h"
#include "support/survey_fixture.h"
#include "survey/transferdecoder.h"

namespace {

// The Data tab's worst realistic case: the sketch of every section of a full instrument.
void BM_SketchAllSections(benchmark::State& state) {
  korbi::SectionList list;
  korbi::decodeTransfer(korbi::bench::surveyTransfer(400, 150), list);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& section : list.sections) {
      const std::string svg = korbi::sectionSvgText(*section);
      bytes += svg.size();
      benchmark::DoNotOptimize(svg.data());
    }
  }
  state.counters["sections"] = static_cast<double>(list.sections.size());
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SketchAllSections)->Unit(benchmark::kMillisecond);

// The number format alone, over coordinates typical of a display map.
void BM_FormatSvgNumber(benchmark::State& state) {
  double value = 3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(korbi::formatSvgNumber(value));
    value += 0.7853981633974483;
    if (value > 259.0) value -= 256.0;
  }
}
BENCHMARK(BM_FormatSvgNumber);

}  // namespace

BENCHMARK_MAIN();
