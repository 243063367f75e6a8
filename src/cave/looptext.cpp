/*
 * Puts a loop report into words with functions that take records and return strings, keeping no
 * state and printing nothing. The pieces build on each other: loopText() takes in loopSurveys()
 * and loopPath(), the heading extends the summary, and loopReportText() puts the whole together.
 * The suspects must come most likely first, because suspectsTitle() and shownSuspects() judge the
 * list by its front entry.
 */
#include "cave/looptext.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/exporttext.h"

namespace korbi {
namespace {

std::string stationName(const std::string& survey, std::size_t number) {
  return survey + "." + std::to_string(number);
}

}  // namespace

std::string loopSummaryText(const LoopReport& report) {
  const std::size_t count = report.loops.size();
  if (count == 0) {
    return "No loops: no leg or tie closes a loop in " +
           (report.cave.empty() ? std::string("the cave") : report.cave) +
           ", so there is no misclosure to check.";
  }
  // The two counts take their plurals separately: "3 independent loops, 1 closes badly", and none
  // bad gives "0 close badly".
  return std::to_string(count) + (count == 1 ? " independent loop, " : " independent loops, ") +
         std::to_string(report.badLoops) + (report.badLoops == 1 ? " closes" : " close") + " badly";
}

std::string loopReportHeading(const LoopReport& report) {
  // With no loops there is nothing the error model weighs, so the sentence stands alone.
  if (report.loops.empty()) return loopSummaryText(report);
  return loopSummaryText(report) + "; worst first (" + describeErrorModel(report.model) + "):";
}

std::string loopHeading(const Loop& loop) {
  return fixed(loop.percent(), 2) + "%  " + metres(loop.misclosureLength()) + " m in " +
         metres(loop.length) + " m";
}

std::string loopSurveys(const Loop& loop) {
  std::vector<std::string> surveys;
  for (const LoopRun& run : loop.runs) {
    // A linear search keeps the order in which the loop meets its surveys, and a survey it comes
    // back to is named once.
    if (std::find(surveys.begin(), surveys.end(), run.survey) == surveys.end()) {
      surveys.push_back(run.survey);
    }
  }
  std::string names;
  for (const std::string& name : surveys) names += (names.empty() ? "" : ", ") + name;
  return names;
}

std::string loopPath(const Loop& loop) {
  // front() and back() below need at least one run.
  if (loop.runs.empty()) return "";
  std::string path;
  for (std::size_t r = 0; r < loop.runs.size(); ++r) {
    const LoopRun& run = loop.runs[r];
    path += (r == 0 ? "" : " = ") + stationName(run.survey, run.from) + "-" +
            stationName(run.survey, run.to);
  }
  // The loop ends where it began; a tie may join its last station to its first.
  const LoopRun& first = loop.runs.front();
  const LoopRun& last = loop.runs.back();
  // Compares sections, not only station numbers: after A01.8-A01.10 = B01.0-B01.8 both numbers are
  // 8, yet the loop still needs " = A01.8" to close.
  if (last.section != first.section || last.to != first.from) {
    path += " = " + stationName(first.survey, first.from);
  }
  return path;
}

// The length ordinary errors explain is the expected misclosure times the model's allowed factor:
// with an expected 1.14 m and a factor of 3 it reads 3.42 m.
std::string loopText(const Loop& loop, const LegErrorModel& model) {
  return fixed(loop.percent(), 2) + "% " + metres(loop.misclosureLength()) + " m in " +
         metres(loop.length) + " m (east " + metres(loop.misclosure.east) + ", north " +
         metres(loop.misclosure.north) + ", up " + metres(loop.misclosure.up) + "), " +
         (loop.bad ? "BAD" : "good") + ": ordinary errors explain " +
         metres(model.allowed * loop.expected) + " m; " + loopSurveys(loop) + ": " + loopPath(loop);
}

// The order of the tests matters: each sentence holds only once the cases above it are ruled out,
// and front() needs a list that is not empty.
std::string suspectsTitle(const LoopReport& report) {
  if (report.loops.empty()) return "";
  if (report.badLoops == 0) {
    return "Every loop closes within its ordinary errors: no leg stands out as a blunder.";
  }
  if (report.suspects.empty()) {
    return "No leg lies only in loops that close badly: the bad loops share their legs with good "
           "ones, so no single leg stands out.";
  }
  if (report.suspects.front().explained == 0) {
    return "No single wrong reading of one leg makes a bad loop close: look for a tie between the "
           "wrong stations, or more than one blunder. The legs in loops that close badly and in "
           "none that closes well, nearest first:";
  }
  return "Likely blunders (legs in loops that close badly and in none that closes well), most "
         "likely first:";
}

std::size_t shownSuspects(const LoopReport& report, std::size_t most) {
  if (report.badLoops == 0 || report.suspects.empty()) return 0;
  // Where one wrong reading closes a bad loop, the legs whose one wrong reading closes none are
  // no likely blunders.
  const bool explaining = report.suspects.front().explained > 0;
  // Suspects that explain 2, 1, 0 and 0 loops give two to show; if the first explains none, all of
  // them count. `most` then caps the number.
  const auto explainers = static_cast<std::size_t>(
      std::count_if(report.suspects.begin(), report.suspects.end(),
                    [&](const SuspectLeg& s) { return !explaining || s.explained > 0; }));
  return std::min(most, explainers);
}

std::string suspectText(const SuspectLeg& s) {
  std::string reading;
  switch (s.reading) {
    case SuspectLeg::Reading::Heading:
      // Only the size of the error is given, without its direction; for a length the sign decides
      // between too long and too short.
      reading = "heading off by about " + fixed(std::fabs(s.by), 0) + " deg";
      break;
    case SuspectLeg::Reading::Length:
      reading = "length read about " + metres(std::fabs(s.by)) + " m too " +
                (s.by > 0 ? "long" : "short");
      break;
    case SuspectLeg::Reading::Depth:
      reading = "a depth (in or out) off by about " + metres(std::fabs(s.by)) + " m";
      break;
  }
  // A leg is named by its first station, and its second is taken to be the next number.
  return s.survey + " leg " + std::to_string(s.from) + " (" + stationName(s.survey, s.from) +
         " to " + stationName(s.survey, s.from + 1) + ", " + metres(s.tape) + " m, heading " +
         scaledText(s.bearing, 10) + "): " + reading + "; corrected, " +
         std::to_string(s.explained) + " of its " + std::to_string(s.badLoops) + " bad " +
         (s.badLoops == 1 ? "loop closes" : "loops close") + " (largest misclosure left " +
         metres(s.left) + " m)";
}

std::string moreSuspectsText(const LoopReport& report, std::size_t shown) {
  // Also keeps the unsigned subtraction below from wrapping round.
  if (report.badLoops == 0 || report.suspects.size() <= shown) return "";
  // Counts the suspects shownSuspects() left out for explaining nothing as well as those over the
  // limit: of 12 with two explaining a loop, two are named and "10 more legs" follow.
  const std::size_t more = report.suspects.size() - shown;
  return "and " + std::to_string(more) + (more == 1 ? " more leg" : " more legs") +
         " in these loops, less likely";
}

std::string loopReportText(const LoopReport& report, std::size_t suspects) {
  std::string out = loopReportHeading(report) + "\n";
  // suspectsTitle() is empty without loops and would add a blank line.
  if (report.loops.empty()) return out;
  for (std::size_t i = 0; i < report.loops.size(); ++i) {
    out += "Loop " + std::to_string(i + 1) + ": " + loopText(report.loops[i], report.model) + "\n";
  }
  out += suspectsTitle(report) + "\n";
  // The number really shown, not the number asked for, must go to moreSuspectsText(), or its count
  // would be wrong.
  const std::size_t shown = shownSuspects(report, suspects);
  for (std::size_t i = 0; i < shown; ++i) out += "  " + suspectText(report.suspects[i]) + "\n";
  if (const std::string more = moreSuspectsText(report, shown); !more.empty()) {
    out += "  " + more + "\n";
  }
  return out;
}

}  // namespace korbi
