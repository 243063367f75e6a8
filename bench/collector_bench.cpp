// Collecting an answer must cost the same per byte whatever its size: the end marker is looked
// for only where it can newly complete.
#include <benchmark/benchmark.h>

#include <random>

#include "link/answercollector.h"
#include "link/protocol.h"

namespace {

// The fixed seed gives the same bytes on every run, so timings of different runs compare. The
// marker comes on top of `size`.
std::vector<std::uint8_t> answerOf(std::size_t size) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> answer(size);
  for (auto& byte : answer) byte = static_cast<std::uint8_t>(random());
  answer.insert(answer.end(), korbi::kEndMarker.begin(), korbi::kEndMarker.end());
  return answer;
}

void CollectAnswerIn4KChunks(benchmark::State& state) {
  const auto answer = answerOf(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kChunk = 4096;
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    korbi::AnswerCollector collector(buffer);
    for (std::size_t at = 0; at < answer.size(); at += kChunk) {
      // Both sizes are multiples of 4096, so the marker starts a chunk of its own: 256 KiB is 64
      // full chunks, then a short one.
      const std::size_t size = std::min(kChunk, answer.size() - at);
      collector.addChunk(std::span<const std::uint8_t>(answer.data() + at, size));
    }
    if (collector.state() != korbi::AnswerCollector::State::MarkerFound)
      state.SkipWithError("no marker");
    benchmark::DoNotOptimize(buffer.data());
  }
  // The marker's bytes are counted too, as the collector takes them in as well.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(answer.size()));
}
// The sizes differ 16 times; equal bytes per second for both means the cost per byte stays flat.
BENCHMARK(CollectAnswerIn4KChunks)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
