#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cave/cave.h"
#include "geometry/exportsurvey.h"

// Loop closure of a cave: the independent loops of its legs and ties, how far each misses
// closing, and the legs most likely to hold a blunder, as records; looptext.h puts them in words.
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

// The leg checks under the model: a leg's depth change may exceed its length by the tape and
// depth errors together, the instrument's own noise, before it is flagged.
LegCheckThresholds legChecksUnder(const LegErrorModel& model);

// The variance of the leg's vector (square metres) under the model: its length, heading and
// depth-change errors together; a vertical leg carries its depth change's only.
double legVariance(const ExportLeg& leg, const LegErrorModel& model);

// Leg `leg` (its place in ExportSection::legs) of the survey's section `section`.
struct SurveyLeg {
  std::size_t section = 0;
  std::size_t leg = 0;
  auto operator<=>(const SurveyLeg&) const = default;
};

// Part of a loop along consecutive stations of one section, from station `from` to `to`: the
// stations `survey`.from to `survey`.to.
struct LoopRun {
  std::size_t section = 0;
  std::size_t from = 0;
  std::size_t to = 0;
  std::string survey;  // the section's survey name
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
  std::string survey;  // the leg's survey; the leg runs from its station `from` to from + 1
  std::size_t from = 0;
  double tape = 0;           // the leg's length as written, metres
  std::int64_t bearing = 0;  // its heading as written, tenths of a degree
  Reading reading = Reading::Heading;
  double by = 0;              // how far off: degrees for a heading, metres otherwise
  std::size_t badLoops = 0;   // bad loops through the leg
  std::size_t explained = 0;  // of them, those that close well with the reading corrected
  double left = 0;            // metres: the largest misclosure of its loops once corrected
  // The correction that would take the error out: the reading it replaces (heading, length, or
  // for a depth the depth out), that reading as the survey has it, and the value that closes
  // the loops, as the instrument keeps it.
  CorrectionKind correction = CorrectionKind::Heading;
  double recorded = 0;
  double suggested = 0;
};

struct LoopReport {
  std::string cave;  // the cave's name, as the survey gives it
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

}  // namespace korbi
