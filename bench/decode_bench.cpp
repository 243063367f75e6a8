#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

// About `size` bytes of sections of ~150 shots each with plausible values, a few filler bytes
// between the sections as the instrument leaves them, and an EOC record closing each section.
Bytes syntheticTransfer(std::size_t size) {
  std::mt19937 random(20230514);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  Bytes out;
  out.reserve(size + 4096);
  while (out.size() < size) {
    for (int i = between(0, 4); i > 0; --i)
      out.push_back(static_cast<std::uint8_t>(between(24, 255)));
    out.push_back(2);
    for (int field :
         {between(16, 23), between(1, 12), between(1, 28), between(0, 23), between(0, 59),
          between('A', 'Z'), between('A', 'Z'), between('0', '9'), between(0, 1)}) {
      out.push_back(static_cast<std::uint8_t>(field));
    }
    const int shots = between(140, 160);
    for (int s = 0; s <= shots; ++s) {
      out.push_back(static_cast<std::uint8_t>(s == shots ? 3 : between(0, 2)));
      const int heading = between(0, 3599);
      put16(out, heading);
      put16(out, (heading + between(-20, 20) + 3600) % 3600);
      put16(out, between(10, 3000));
      put16(out, between(0, 6000));
      put16(out, between(0, 6000));
      put16(out, between(-900, 900));
      put16(out, between(-900, 900));
      out.push_back(static_cast<std::uint8_t>(between(0, 255)));
    }
  }
  return out;
}

const Bytes& transfer() {
  static const Bytes bytes = syntheticTransfer(1 << 20);
  return bytes;
}

void BM_DecodeTransfer(benchmark::State& state) {
  const Bytes& bytes = transfer();
  std::size_t sections = 0;
  for (auto _ : state) {
    korbi::SectionList list;
    sections = korbi::decodeTransfer(bytes, list).sections;
    benchmark::DoNotOptimize(list.sections.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_DecodeTransfer)->Unit(benchmark::kMillisecond);

// The floor under decoding: only allocating and filling the same number of sections and shots.
// Most of it is the kernel handing out fresh pages when the allocator has returned the previous
// iteration's memory.
void BM_AllocateModelOnly(benchmark::State& state) {
  const Bytes& bytes = transfer();
  korbi::SectionList decoded;
  korbi::decodeTransfer(bytes, decoded);
  for (auto _ : state) {
    korbi::SectionList list;
    for (const auto& section : decoded.sections) {
      auto copy = std::make_shared<korbi::Section>();
      copy->shots.assign(section->shots.size(), korbi::Shot{});
      list.sections.push_back(std::move(copy));
    }
    benchmark::DoNotOptimize(list.sections.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AllocateModelOnly)->Unit(benchmark::kMillisecond);

void BM_WriteDmpText(benchmark::State& state) {
  const Bytes& bytes = transfer();
  for (auto _ : state) {
    std::string text = korbi::toDmpText(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteDmpText)->Unit(benchmark::kMillisecond);

// Bytes processed counts transfer bytes, so the figure compares directly with decoding.
void BM_ParseDmpText(benchmark::State& state) {
  const Bytes& bytes = transfer();
  const std::string text = korbi::toDmpText(bytes);
  for (auto _ : state) {
    Bytes parsed = korbi::parseDmpText(text);
    benchmark::DoNotOptimize(parsed.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseDmpText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
