#pragma once

#include <vector>

#include "survey/section.h"

namespace korbi {

struct MapPoint {
  double x = 0.0;
  double y = 0.0;
};

// The plan of one section (metres, from its first station), or its display map (drawing
// units of the sketch's square view box).
class MapSurvey {
 public:
  std::vector<MapPoint> points;

  void buildMap(const Section& section);
  MapPoint getMinPoint() const;
  MapPoint getMaxPoint() const;
  MapSurvey buildDisplayMap() const;
};

}  // namespace korbi
