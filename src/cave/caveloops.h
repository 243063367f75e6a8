#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/exportsurvey.h"

// Loop closure of a cave: the independent loops of its legs and ties, how far each misses
// closing, and the legs most likely to hold a blunder.
namespace korbi {

// The ordinary errors of one leg (one standard error each, independent from leg to leg), and how
// many times their sum along a loop a misclosure may reach before the loop closes badly.
struct LegErrorModel {
  double length = 0.05;       // metres, along the leg
  double heading = 2.0;       // degrees, across the leg
  double depthChange = 0.10;  // metres, up and down
  double allowed = 3.0;
};

// The model in words, for the report and the manual page.
std::string describeErrorModel(const LegErrorModel& model = {});

// The variance of the leg's vector (square metres) under the model: its length, heading and
// depth-change errors together; a vertical leg carries its depth change's only.
double legVariance(const ExportLeg& leg, const LegErrorModel& model);

// Leg `leg` (its place in ExportSection::legs) of the survey's section `section`.
struct SurveyLeg {
  std::size_t section = 0;
  std::size_t leg = 0;
  auto operator<=>(const SurveyLeg&) const = default;
};

// Part of a loop along consecutive stations of one section, from station `from` to `to`.
struct LoopRun {
  std::size_t section = 0;
  std::size_t from = 0;
  std::size_t to = 0;
};

struct Loop {
  Position misclosure;  // the sum of its legs' vectors going round, metres
  double length = 0;    // the sum of its legs' lengths, metres
  double expected = 0;  // what its legs' ordinary errors add up to (one standard error), metres
  bool bad = false;     // its misclosure exceeds `allowed` times `expected`
  // Round the loop from its first station back to it; one run meets the next at a tie.
  std::vector<LoopRun> runs;
  double misclosureLength() const;
  double percent() const;  // of its length
};

// One reading of a leg that, wrong, would explain the misclosures of the loops through it.
struct SuspectLeg {
  enum class Reading { Heading, Length, Depth };
  SurveyLeg leg;
  Reading reading = Reading::Heading;
  double by = 0;              // how far off: degrees for a heading, metres otherwise
  std::size_t badLoops = 0;   // bad loops through the leg
  std::size_t explained = 0;  // of them, those that close well with the reading corrected
  double left = 0;            // metres: the largest misclosure of its loops once corrected
};

struct LoopReport {
  LegErrorModel model;
  std::vector<Loop> loops;  // worst first, by percent
  std::size_t badLoops = 0;
  // Legs in loops that close badly and in none that closes well, most likely first: by how many
  // bad loops one wrong reading explains, then by how little it leaves.
  std::vector<SuspectLeg> suspects;
};

// Finds an independent set of short loops over the survey's legs and ties (a tie has length 0)
// and weighs each under the error model. The legs' vectors are those every export writes,
// declination included.
LoopReport analyseLoops(const ExportSurvey& survey, const LegErrorModel& model = {});

// The report in words: one line per loop, worst first, then the likely blunders (at most
// `suspects` of them).
std::string loopReportText(const LoopReport& report, const ExportSurvey& survey,
                           std::size_t suspects = 10);

// One traverse of cavern's .err file, as cavern gives it.
struct CavernTraverse {
  std::string stations;  // "a01.3 - a01.2 - ... = b01.0 - b01.1"
  double length = 0;     // metres
  std::size_t legs = 0;
  double moved = 0;  // metres
  double percent = 0;
};
// The traverses of a .err file, worst first; `prefix` ("blue_hole.") is dropped from names.
std::vector<CavernTraverse> cavernTraverses(std::string_view errText, std::string_view prefix);

}  // namespace korbi
