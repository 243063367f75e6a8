#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace korbi::bench {

// A new empty folder `name`-XXXXXX in the temporary folder; the program exits if it cannot be
// made.
inline std::filesystem::path benchFolder(const char* name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// A transfer as the instrument sends it: `sections` sections of `shots` shots each, the last one
// the closing EOC shot. Legs wander like a real passage: headings drift, depths change by less
// than the leg's length, so every plan point is a number.
inline std::vector<std::uint8_t> surveyTransfer(int sections, int shots, unsigned seed = 20230514) {
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(sections) * (10 + 16 * static_cast<std::size_t>(shots)));
  const auto put16 = [&](int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
  };
  for (int s = 0; s < sections; ++s) {
    out.push_back(2);
    for (int field : {between(16, 23), between(1, 12), between(1, 28), between(0, 23),
                      between(0, 59), 'A' + s / 260 % 26, 'A' + s / 10 % 26, '0' + s % 10, s % 2}) {
      out.push_back(static_cast<std::uint8_t>(field));
    }
    int heading = between(0, 3599);
    int depth = between(0, 3000);
    for (int k = 0; k < shots; ++k) {
      const bool last = k == shots - 1;
      heading = (heading + between(-300, 300) + 3600) % 3600;
      const int length = last ? 0 : between(100, 2500);
      const int nextDepth =
          last ? depth : std::clamp(depth + between(-length / 2, length / 2), -30000, 30000);
      out.push_back(static_cast<std::uint8_t>(last ? 3 : between(0, 2)));
      put16(last ? 0 : (heading + between(-20, 20) + 3600) % 3600);
      put16(last ? 0 : heading);
      put16(length);
      put16(last ? 0 : depth);
      put16(last ? 0 : nextDepth);
      put16(last ? 0 : between(-900, 900));
      put16(last ? 0 : between(-900, 900));
      out.push_back(static_cast<std::uint8_t>(last ? 0 : between(0, 255)));
      depth = nextDepth;
    }
  }
  return out;
}

}  // namespace korbi::bench
