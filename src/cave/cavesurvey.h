#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cave.h"
#include "cavefolder.h"
#include "exportsurvey.h"

namespace korbi {

// The cave as every export says it: one joined survey of its sections in the cave's order, each
// under its own details, the ties, and the fixes.
struct CaveSurvey {
  ExportSurvey survey;
  // The cave's fix: the station the cave hangs from and where. Absent when no section has legs.
  std::optional<StationFix> fix;
  bool defaultFix = true;  // the fix is the default one (cave.json names none)
  // The groups of sections joined to each other but not to the fix, each by its sections'
  // positions in the cave, in order. Each is fixed at its first section's first station (at 0, 0
  // and its water level minus its depth) so that readers still take the file.
  std::vector<std::vector<std::size_t>> unconnected;
  std::vector<std::size_t> withoutLegs;  // sections that have no legs, hence no stations
};

// The name of the survey that wraps the whole cave in the exports: the cave's name in letters
// and digits, other characters as "_" ("Blue Hole" gives "Blue_Hole"), "cave" when none is left.
std::string caveSurveyName(const std::string& caveName);

// Builds the cave's survey from its sections, which `sections` must hold (by block). Throws
// CaveError (Damaged) when one is missing.
CaveSurvey caveSurveyOf(const Cave& cave, const SectionsByBlock& sections);

// The station of the survey a cave station names.
SurveyStation surveyStationOf(const Cave& cave, const CaveStation& station);

}  // namespace korbi
