#pragma once

// A cave whose true station positions are known, and the readings an instrument gives of it with
// small bounded noise: the tests that check where cavern and the window put the stations build
// their transfers from these.

#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "base/localdatetime.h"
#include "survey/section.h"

namespace korbi::testing {

struct TruePoint {
  double east = 0;
  double north = 0;
  double up = 0;
};

// A section as it truly runs: its stations' positions, and the altitude of the water surface.
struct TrueSection {
  const char* name;
  LocalDateTime date;
  double waterLevel;
  std::vector<TruePoint> stations;
};

// From `from`, a leg per (east, north) step, each rising by `upStep`.
inline std::vector<TruePoint> walk(TruePoint from,
                                   const std::vector<std::pair<double, double>>& steps,
                                   double upStep) {
  std::vector<TruePoint> points{from};
  for (const auto& [east, north] : steps) {
    from = {from.east + east, from.north + north, from.up + upStep};
    points.push_back(from);
  }
  return points;
}

// The instrument's readings of a true section, under `declination`, with bounded noise from
// `random`; `blunder` degrees are added to the heading of leg `blunderLeg`.
inline Section readingsOf(const TrueSection& truth, double declination, std::mt19937& random,
                          int blunderLeg = -1, double blunder = 0) {
  std::uniform_real_distribution<double> noise(-1, 1);
  Section section;
  section.name = truth.name;
  section.date = truth.date;
  for (std::size_t k = 0; k + 1 < truth.stations.size(); ++k) {
    const TruePoint& a = truth.stations[k];
    const TruePoint& b = truth.stations[k + 1];
    const double de = b.east - a.east;
    const double dn = b.north - a.north;
    const double du = b.up - a.up;
    Shot shot;
    shot.length =
        std::round((std::sqrt(de * de + dn * dn + du * du) + 0.01 * noise(random)) * 100) / 100;
    double heading =
        std::atan2(de, dn) * 180 / std::numbers::pi - declination + 0.2 * noise(random);
    if (static_cast<int>(k) == blunderLeg) heading += blunder;
    const auto tenths = std::lround(std::fmod(heading + 720, 360) * 10) % 3600;
    shot.headingOut = tenths;
    shot.headingIn = (tenths + 3) % 3600;
    shot.depthIn = std::round((truth.waterLevel - a.up + 0.01 * noise(random)) * 100) / 100;
    shot.depthOut = std::round((truth.waterLevel - b.up + 0.01 * noise(random)) * 100) / 100;
    section.shots.push_back(shot);
  }
  Shot close;
  close.typeShot = TypeShot::EOC;
  section.shots.push_back(close);
  return section;
}

}  // namespace korbi::testing
