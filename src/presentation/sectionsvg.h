#pragma once

#include <string>

#include "geometry/mapsurvey.h"
#include "survey/section.h"

namespace korbi {

// Shortest decimal text that reads back as the same double, in the sketch's number format
// (131.0, 94.5, 1e-7, 1.5e+21, NaN).
std::string formatSvgNumber(double value);

// The sketch document of a display map.
std::string buildSVG(const MapSurvey& displayMap);

// The whole chain for one section: plan, display map, document.
std::string sectionSvgText(const Section& section);

}  // namespace korbi
