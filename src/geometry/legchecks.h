#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "survey/section.h"
#include "survey/sectionlist.h"

namespace korbi {

// The limits of the leg checks, in the units the instrument sends; a value exactly at a limit
// passes.
struct LegCheckThresholds {
  std::int64_t headingDifference = 50;  // tenths of a degree between heading in and out
  std::int64_t depthJump = 30;          // hundredths of a metre between consecutive legs
  // Hundredths of a metre a leg's depth change may exceed its length by: the noise of the tape
  // and the depth gauge, within which a plumbed leg reads a little longer than its tape.
  std::int64_t verticalNoise = 10;
};

// A leg that failed at least one check, or that a cave corrected.
struct LegFlag {
  std::size_t shot = 0;              // 1-based position in the section's shot list
  std::vector<std::string> reasons;  // e.g. "zero length", in the order the checks run
  bool impossible = false;           // its depth change exceeds its length beyond the noise
  // What a cave corrected on the leg, "heading 12.0 -> 192.0 (taken the wrong way round)"; the
  // reasons are those of the corrected readings. Empty for a leg as recorded.
  std::string correction;
};

// A length or depth in hundredths of a metre, as the instrument sends it.
std::int64_t hundredths(double metres);
// Whether the leg's depth change exceeds its length, compared in hundredths.
bool depthChangeExceedsLength(const Shot& shot);
// The closing EOC shot of length 0: it carries no measurement and is not checked.
bool isUncheckedEoc(const Shot& shot);

// The legs of `section` that fail a check: depth change beyond the length and the noise (such a
// leg is still written as a vertical one, as any leg whose depth change exceeds its length is),
// headings in and out
// apart by more than the limit, a depth in away from the previous depth out by more than the
// limit, and zero length. A closing EOC shot of length 0 is not checked, nor a shot `skipped`
// marks (by position), whose depth out the next leg is not compared with either.
std::vector<LegFlag> checkLegs(const Section& section, const LegCheckThresholds& limits = {},
                               const std::vector<bool>& skipped = {});

// The reasons joined with "; ".
std::string joinedReasons(const LegFlag& flag);

// The flag of each shot of the section by position (0-based), empty for a leg that passed.
std::vector<LegFlag> flagsByShot(const Section& section, const LegCheckThresholds& limits = {});

// The name with control characters and bytes from 0x7F written as \xHH.
std::string escapedName(std::string_view name);

// One line per flagged leg, "001 A01 leg 3: zero length", then the summary
// "2 legs flagged in 1 of 5 sections"; every line ends with "\n". When the transfer held more
// sections than decoded (`sectionsFound`), the summary says so: "...; 5 of 6 sections decoded".
std::string checkReport(const SectionList& list, std::size_t sectionsFound = 0,
                        const LegCheckThresholds& limits = {});

}  // namespace korbi
