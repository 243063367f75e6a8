#include "geometry/mapsurvey.h"

#include <cmath>
#include <numbers>

// Every expression below keeps its operations in the written order, one rounding each: the last
// bits of the results reach the sketch's text, so nothing may be regrouped or fused.

namespace korbi {
namespace {

constexpr double kMinStart = 1000000.0;
constexpr double kMaxStart = -1000000.0;

// Drawing units: the plan's larger extent spans 256, centred on 131 (3 then 128 added apart).
double toDisplay(double value, double min, double halfExtent, double scale) {
  double d = value - min;
  d = d - halfExtent;
  d = d * 256;
  d = d / scale;
  d = d + 3;
  return d + 128;
}

}  // namespace

void MapSurvey::buildMap(const Section& section) {
  if (section.shots.empty()) return;
  points.reserve(points.size() + section.shots.size() + 1);
  points.push_back({0.0, 0.0});
  for (std::size_t i = 0; i < section.shots.size(); ++i) {
    const Shot& shot = section.shots[i];
    const double s = shot.length * shot.length;
    const double d = shot.depthOut - shot.depthIn;
    const double v = d * d;
    const double h = std::sqrt(s - v);
    const double a1 = static_cast<double>(-shot.headingOut) / 3600 * 2 * std::numbers::pi;
    const double a2 = static_cast<double>(shot.headingOut) / 3600 * 2 * std::numbers::pi;
    const MapPoint p = points[i];
    const double dx = h * std::sin(a1);
    const double dy = h * std::cos(a2);
    points.push_back({p.x + dx, p.y + dy});
  }
}

MapPoint MapSurvey::getMinPoint() const {
  MapPoint min{kMinStart, kMinStart};
  for (const MapPoint& p : points) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
  }
  return min;
}

MapPoint MapSurvey::getMaxPoint() const {
  MapPoint max{kMaxStart, kMaxStart};
  for (const MapPoint& p : points) {
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
  }
  return max;
}

MapSurvey MapSurvey::buildDisplayMap() const {
  const MapPoint min = getMinPoint();
  const MapPoint max = getMaxPoint();
  const double dx = max.x - min.x;
  const double dy = max.y - min.y;
  const double c = dx > dy ? dx : dy;
  const double hx = dx / 2;
  const double hy = dy / 2;
  MapSurvey display;
  display.points.reserve(points.size());
  for (const MapPoint& q : points) {
    display.points.push_back({toDisplay(q.x, min.x, hx, c), toDisplay(q.y, min.y, hy, c)});
  }
  return display;
}

}  // namespace korbi
