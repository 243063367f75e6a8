#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/transferarchive.h"
#include "support/survey_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr const char* kSerial = "E6614C311B6C5A2B";

// A survey of 400 sections of 150 shots (about 970 KB) read after a different one was kept: the
// newest kept transfer is read and compared, then the new one is written and flushed with its
// folder.
void BM_ArchiveNewTransfer(benchmark::State& state) {
  const std::vector<std::uint8_t> transfer = korbi::bench::surveyTransfer(400, 150);
  std::vector<std::uint8_t> previous = transfer;
  previous[previous.size() / 2] ^= 1;
  const fs::path folder = korbi::bench::benchFolder("korbi-archive-bench");
  const Clock::time_point start = Clock::now();
  korbi::archiveTransfer(folder, previous, kSerial, start, true);
  int second = 0;
  for (auto _ : state) {
    const korbi::ArchiveResult result = korbi::archiveTransfer(
        folder, transfer, kSerial, start + std::chrono::seconds(++second), true);
    state.PauseTiming();
    if (result.alreadyArchived) state.SkipWithError("the transfer was taken for a kept one");
    fs::remove(result.file);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transfer.size()));
  state.counters["transfer_bytes"] = static_cast<double>(transfer.size());
  fs::remove_all(folder);
}
BENCHMARK(BM_ArchiveNewTransfer)->Unit(benchmark::kMillisecond);

// The same survey read again: found identical to the newest kept transfer, nothing written.
void BM_ArchiveTransferAlreadyKept(benchmark::State& state) {
  const std::vector<std::uint8_t> transfer = korbi::bench::surveyTransfer(400, 150);
  const fs::path folder = korbi::bench::benchFolder("korbi-archive-bench");
  const Clock::time_point start = Clock::now();
  korbi::archiveTransfer(folder, transfer, kSerial, start, true);
  for (auto _ : state) {
    const korbi::ArchiveResult result =
        korbi::archiveTransfer(folder, transfer, kSerial, start, true);
    if (!result.alreadyArchived) state.SkipWithError("the kept transfer was not found");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transfer.size()));
  fs::remove_all(folder);
}
BENCHMARK(BM_ArchiveTransferAlreadyKept)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
