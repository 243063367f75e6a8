#pragma once

#include <vector>

#include "cave/caveloops.h"
#include "geometry/exportsurvey.h"

// Where a drawing of the cave puts its stations: each from the fixes along legs and ties, as a
// reader of the exports does.
namespace korbi {

// Every station's position in metres (east, north, up), by the survey's section and station
// number; a section without legs has none.
struct CavePlacement {
  std::vector<std::vector<Position>> stations;
};

// Places the survey's stations from its fixes. Tied stations share one position; where a loop
// does not close, its misclosure is spread over its legs by least squares, each leg taking a
// share as large as its variance under `model` (the loop report's weights), so a survey without
// loops is placed exactly as its legs say. A part of the survey that no fix reaches hangs from
// its first station at east 0, north 0 and that station's own height.
CavePlacement placeStations(const ExportSurvey& survey, const LegErrorModel& model = {});

}  // namespace korbi
