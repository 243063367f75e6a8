#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cave/cave.h"

// What the cave's changes share: finding a station among the surveys, and the rules a changed
// cave must keep to. Used by the cave library's own files only.
namespace korbi {

// A station of a section as recorded: the section's place in the cave and the station's number
// in it.
using RecordedStation = std::pair<std::size_t, std::size_t>;

// A station located in its part.
struct Located {
  const CavePart* part = nullptr;
  std::size_t number = 0;
  CaveStation station() const { return {part->survey, number}; }
  std::size_t recorded() const { return part->first + number; }
};

// The survey of that name, in any letter case; throws CaveRefusal when there is none.
const CavePart& partNamed(const std::vector<CavePart>& parts, std::string_view survey);
// The station in the surveys, its survey named in any letter case; throws CaveRefusal for an
// unknown survey, one without legs, or a number it does not have.
Located locateStation(const std::vector<CavePart>& parts, const CaveStation& station);
// The leg that starts at the station; the last station of a survey starts none.
Located locateLeg(const std::vector<CavePart>& parts, const CaveStation& leg);

// "A01 leg 5 (A01.5 to A01.6)".
std::string legText(const CaveStation& leg);
// "A01.3 = B01.0".
std::string tieText(const CaveTie& tie);
CaveTie orderedTie(CaveStation a, CaveStation b);

bool isDropped(const CaveSection& section, std::size_t leg);
bool correctionBefore(const CaveCorrection& a, const CaveCorrection& b);

// The leg whose two ends the ties and dropped legs make one point, as words, or nothing.
std::optional<std::string> legMadeOnePoint(const Cave& cave, const std::vector<CavePart>& parts);
// The way the ties and dropped legs make the two stations one point already, station by
// station from `from` to `to` (both included), a dropped leg's second station marked; nothing
// when they are two points.
struct PointStep {
  CaveStation station;
  bool byDroppedLeg = false;  // reached over a dropped leg rather than a tie
};
std::optional<std::vector<PointStep>> onePointPath(const Cave& cave,
                                                   const std::vector<CavePart>& parts,
                                                   const CaveStation& from, const CaveStation& to);
// Whether the text shows nothing: empty, or only blanks and invisible characters (a no-break
// space, a zero-width space, ...).
bool isBlankText(std::string_view text);
// Drops the marks of incomplete transfers that no section comes from any more.
void forgetUnusedMarks(Cave& cave);
// Why the text cannot be kept as a reason or a note ("the reason is empty"), or nothing.
std::optional<std::string> textProblem(const std::string& text, const std::string& what);
// Why the value cannot replace that reading, or nothing.
std::optional<std::string> valueProblem(CorrectionKind kind, double value);
// Refuses the changed cave when its ties, fix, corrections or notes no longer fit.
void checkChanged(const Cave& changed);

}  // namespace korbi
