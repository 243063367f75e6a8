/*
 * Checks the legs of survey sections for contradictory or doubtful measurements and words the
 * findings. checkLegs walks a section's shots and returns the flagged ones with their reasons;
 * flagsByShot spreads that result over all shots, and checkReport turns it into text for a whole
 * list. Lengths and depths are compared as whole hundredths and headings as whole tenths, so a
 * reason quotes the same figures that were compared.
 */
#include "legchecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korbi {
namespace {

// Rounds rather than truncates: 0.29 * 100 is slightly below 29 in binary and would otherwise
// become 28.
std::int64_t hundredths(double value) { return std::llround(value * 100.0); }

// Hundredths as "3.02", tenths as "12.0", written from the integers so the text is exact.
std::string scaled(std::int64_t value, std::int64_t per) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(per));
  const std::size_t width = per == 100 ? 2 : 1;
  fraction.insert(0, width - fraction.size(), '0');
  return (value < 0 ? "-" : "") + std::to_string(magnitude / per) + "." + fraction;
}

std::string metres(std::int64_t value) { return scaled(value, 100) + " m"; }
std::string degrees(std::int64_t tenths) { return scaled(tenths, 10) + "\u00B0"; }

// An EOC shot whose length rounds to zero, such as 0.004, is not checked as a leg. One with a real
// length still is.
bool isUncheckedEoc(const Shot& shot) {
  return shot.typeShot == TypeShot::EOC && hundredths(shot.length) == 0;
}

}  // namespace

std::vector<LegFlag> checkLegs(const Section& section, const LegCheckThresholds& limits) {
  std::vector<LegFlag> flags;
  for (std::size_t i = 0; i < section.shots.size(); ++i) {
    const Shot& shot = section.shots[i];
    if (isUncheckedEoc(shot)) continue;
    LegFlag flag;
    // Shots are numbered from 1; flagsByShot subtracts the 1 again.
    flag.shot = i + 1;
    const std::int64_t length = std::llabs(hundredths(shot.length));
    // Both depths are rounded before the subtraction, so the change agrees with the depths as
    // written to two decimals.
    const std::int64_t change = std::llabs(hundredths(shot.depthOut) - hundredths(shot.depthIn));
    // Equality passes: a vertical leg changes depth by exactly its length.
    if (change > length) {
      flag.impossible = true;
      flag.reasons.push_back("depth change " + metres(change) + " exceeds length " +
                             metres(length));
    }
    // The remainder of a negative difference is negative in C++, hence the added turn. In 3550 and
    // out 50 give -3500, then 100, so the headings are 10.0 degrees apart and not 350.
    const std::int64_t turn = (((shot.headingOut - shot.headingIn) % 3600) + 3600) % 3600;
    // Takes the shorter way round, leaving 0 to 1800: a turn of 3490 becomes 110.
    const std::int64_t apart = turn > 1800 ? 3600 - turn : turn;
    if (apart > limits.headingDifference) {
      flag.reasons.push_back("headings in " + degrees(shot.headingIn) + " and out " +
                             degrees(shot.headingOut) + " differ by " + degrees(apart));
    }
    // The first shot has no predecessor. A skipped EOC shot still serves as the predecessor of the
    // one after it.
    if (i > 0) {
      const std::int64_t previous = hundredths(section.shots[i - 1].depthOut);
      const std::int64_t jump = std::llabs(hundredths(shot.depthIn) - previous);
      if (jump > limits.depthJump) {
        flag.reasons.push_back("depth in " + metres(hundredths(shot.depthIn)) +
                               " differs from the previous depth out " + metres(previous) +
                               " by " + metres(jump));
      }
    }
    if (shot.typeShot != TypeShot::EOC && length == 0) flag.reasons.push_back("zero length");
    if (!flag.reasons.empty()) flags.push_back(std::move(flag));
  }
  return flags;
}

std::string joinedReasons(const LegFlag& flag) {
  std::string text;
  for (const std::string& reason : flag.reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

// One entry per shot, in shot order; a shot that passed keeps an entry without reasons, so callers
// can index by position.
std::vector<LegFlag> flagsByShot(const Section& section, const LegCheckThresholds& limits) {
  std::vector<LegFlag> byShot(section.shots.size());
  for (LegFlag& flag : checkLegs(section, limits)) byShot[flag.shot - 1] = std::move(flag);
  return byShot;
}

std::string escapedName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Plain char may be signed, so bytes from 0x80 up would compare as negative and print wrongly.
    // A UTF-8 "é" comes out as \xC3\xA9.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      out += escape;
    }
  }
  return out;
}

std::string checkReport(const SectionList& list, const LegCheckThresholds& limits) {
  std::string out;
  std::size_t legs = 0;
  std::size_t sections = 0;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const std::vector<LegFlag> flags = checkLegs(*list.sections[i], limits);
    if (flags.empty()) continue;
    ++sections;
    legs += flags.size();
    char number[24];
    // The number is the section's place in the whole list, so sections without flags leave gaps:
    // 001 may be followed by 004.
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    for (const LegFlag& flag : flags) {
      out += std::string(number) + " " + escapedName(list.sections[i]->name) + " leg " +
             std::to_string(flag.shot) + ": " + joinedReasons(flag) + "\n";
    }
  }
  // The summary is written even when nothing is flagged; an empty list gives "0 legs flagged in 0
  // of 0 sections".
  const std::size_t total = list.sections.size();
  out += std::to_string(legs) + (legs == 1 ? " leg" : " legs") + " flagged in " +
         std::to_string(sections) + " of " + std::to_string(total) +
         (total == 1 ? " section\n" : " sections\n");
  return out;
}

}  // namespace korbi
