#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cave/cave.h"
#include "cave/cavefolder.h"
#include "geometry/exportsurvey.h"

namespace korbi {

// The cave as every export says it: one joined survey of its surveys in the cave's order (a split
// section's parts one after the other), each under its own details with the corrections applied,
// the ties, and the fixes.
struct CaveSurvey {
  ExportSurvey survey;
  std::vector<CavePart> parts;  // what each section of `survey` is, in the same order
  // Each section of the cave as its transfer records it, by its place in Cave::sections.
  std::vector<std::shared_ptr<const Section>> recorded;
  // The cave's fix: the station the cave hangs from and where. Absent when no section has legs.
  std::optional<StationFix> fix;
  bool defaultFix = true;  // the fix is the default one (cave.json names none)
  // The groups of surveys joined to each other but not to the fix, each by its surveys' positions
  // in `parts` (and in survey.sections), not in Cave::sections: a split section gives several.
  // Each is fixed at its first survey's first station (at 0, 0 and its water level minus its
  // depth) so that readers still take the file.
  std::vector<std::vector<std::size_t>> unconnected;
  // The surveys that have no legs, hence no stations, by their positions in `parts`.
  std::vector<std::size_t> withoutLegs;
};

// The name of the survey that wraps the whole cave in the exports: the cave's name in letters
// and digits, other characters as "_" ("Blue Hole" gives "Blue_Hole"), "cave" when none is left.
std::string caveSurveyName(const std::string& caveName);

// Builds the cave's survey from its sections, which `sections` must hold (by block). Throws
// CaveError (Damaged) when one is missing.
CaveSurvey caveSurveyOf(const Cave& cave, const SectionsByBlock& sections);

// The station of the survey a cave station names.
SurveyStation surveyStationOf(const Cave& cave, const CaveStation& station);
// The cave station a station of the cave's survey is, named as the survey names it. Throws
// CaveRefusal for a station the survey does not have.
CaveStation caveStationOf(const CaveSurvey& survey, const SurveyStation& station);

// What a correction changes, in the words of the exports' comments: "heading 12.0 -> 192.0",
// "heading 12.0 (in 12.3) -> 192.0", "length 5.00 -> 4.20", "depth in 3.10 -> 3.40", "dropped",
// "split at station 8"; `recorded` is its section as the transfer records it.
std::string correctionReadings(const CaveCorrection& correction, const Section& recorded);

// The section's shot with the correction's reading in place of the recorded one.
void applyCorrection(const CaveCorrection& correction, Shot& shot);

// A section's shots as its corrections leave them (a split cuts nothing here), and per shot
// whether it is dropped and the words its leg's comment carries: "heading 12.0 -> 192.0 (reason)".
struct CorrectedSection {
  Section section;
  std::vector<ShotCorrection> byShot;
};
CorrectedSection correctedSection(const CaveSection& section, const Section& recorded);

}  // namespace korbi
