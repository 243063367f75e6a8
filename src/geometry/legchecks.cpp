/*
 * Checks the legs of a section for readings that don't fit together and writes the findings as
 * text. checkLegs does the comparing, in whole hundredths of a metre and tenths of a degree, and
 * returns just the legs with a reason. flagsByShot spreads that result over the shot positions,
 * while checkReport runs the check on each section in turn and prints its flags.
 */
#include "geometry/legchecks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "geometry/exporttext.h"

namespace korbi {
namespace {

std::string metres(std::int64_t value) { return scaledText(value, 100) + " m"; }
std::string degrees(std::int64_t tenths) { return scaledText(tenths, 10) + "\u00B0"; }

}  // namespace

// Rounds instead of truncating, because 0.29 * 100.0 comes out just under 29 as a double and would
// be cut to 28.
std::int64_t hundredths(double metres) { return std::llround(metres * 100.0); }

bool depthChangeExceedsLength(const Shot& shot) {
  return std::llabs(hundredths(shot.depthOut) - hundredths(shot.depthIn)) >
         std::llabs(hundredths(shot.length));
}

bool isUncheckedEoc(const Shot& shot) {
  return shot.typeShot == TypeShot::EOC && hundredths(shot.length) == 0;
}

std::vector<LegFlag> checkLegs(const Section& section, const LegCheckThresholds& limits,
                               const std::vector<bool>& skipped) {
  std::vector<LegFlag> flags;
  const Shot* previous = nullptr;  // the shot before, unless skipped
  for (std::size_t i = 0; i < section.shots.size(); ++i) {
    const Shot& shot = section.shots[i];
    // `skipped` may be shorter than the shot list, as its empty default is; shots past its end are
    // checked.
    if (i < skipped.size() && skipped[i]) continue;
    // Done before the EOC test, so an unchecked EOC shot still becomes the one the next leg is
    // compared with. A skipped shot never gets here, which leaves the last unskipped shot in
    // place.
    const Shot* before = std::exchange(previous, &shot);
    if (isUncheckedEoc(shot)) continue;
    LegFlag flag;
    flag.shot = i + 1;
    const std::int64_t length = std::llabs(hundredths(shot.length));
    const std::int64_t change = std::llabs(hundredths(shot.depthOut) - hundredths(shot.depthIn));
    // With a noise of 10, a leg of 5.00 m may change depth by 5.10 m (510 > 510 is false), but
    // 5.11 m is impossible.
    if (change > length + limits.verticalNoise) {
      flag.impossible = true;
      flag.reasons.push_back("depth change " + metres(change) + " exceeds length " +
                             metres(length));
    }
    // The smaller angle between the headings, whichever way round: 3550 in and 100 out give -3450,
    // wrapped to 150, so 15.0 degrees; swapped, the turn is 3450 and 3600 - 3450 gives 150 again.
    const std::int64_t turn = wrapTenths(shot.headingOut - shot.headingIn);
    const std::int64_t apart = turn > 1800 ? 3600 - turn : turn;
    if (apart > limits.headingDifference) {
      flag.reasons.push_back("headings in " + degrees(shot.headingIn) + " and out " +
                             degrees(shot.headingOut) + " differ by " + degrees(apart));
    }
    if (before != nullptr) {
      const std::int64_t out = hundredths(before->depthOut);
      const std::int64_t jump = std::llabs(hundredths(shot.depthIn) - out);
      if (jump > limits.depthJump) {
        flag.reasons.push_back("depth in " + metres(hundredths(shot.depthIn)) +
                               " differs from the previous depth out " + metres(out) + " by " +
                               metres(jump));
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

std::vector<LegFlag> flagsByShot(const Section& section, const LegCheckThresholds& limits) {
  std::vector<LegFlag> byShot(section.shots.size());
  // LegFlag::shot counts from 1, the vector from 0. A leg that passed keeps the default flag, with
  // shot 0 and no reasons.
  for (LegFlag& flag : checkLegs(section, limits)) byShot[flag.shot - 1] = std::move(flag);
  return byShot;
}

std::string escapedName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Without the cast a byte from 0x80 could be negative where char is signed, and %02X would
    // print more than two digits.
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

std::string checkReport(const SectionList& list, std::size_t sectionsFound,
                        const LegCheckThresholds& limits) {
  std::string out;
  std::size_t legs = 0;
  std::size_t sections = 0;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const std::vector<LegFlag> flags = checkLegs(*list.sections[i], limits);
    if (flags.empty()) continue;
    ++sections;
    legs += flags.size();
    char number[24];
    // The section's position in the whole list, so sections without flags leave gaps in the
    // numbers.
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    for (const LegFlag& flag : flags) {
      out += std::string(number) + " " + escapedName(list.sections[i]->name) + " leg " +
             std::to_string(flag.shot) + ": " + joinedReasons(flag) + "\n";
    }
  }
  const std::size_t total = list.sections.size();
  out += std::to_string(legs) + (legs == 1 ? " leg" : " legs") + " flagged in " +
         std::to_string(sections) + " of " + std::to_string(total) +
         (total == 1 ? " section" : " sections");
  if (sectionsFound > total) {
    out +=
        "; " + std::to_string(total) + " of " + std::to_string(sectionsFound) + " sections decoded";
  }
  return out + "\n";
}

}  // namespace korbi
