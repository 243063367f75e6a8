#pragma once

// A cave of three years of dives whose true station positions are known, and the instrument's
// readings of it: transfers as the instrument gives them (each repeats the sections still in its
// memory), so the window's cave can be built as a surveyor builds it.

#include <QString>
#include <QStringList>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/fileio.h"
#include "sim/samplesurvey.h"
#include "support/truereadings.h"
#include "survey/dmpformat.h"

namespace korbi::testing {

// `points` carried on to `to` in `legs` legs, bowed `bow` metres to the side at the middle.
inline void walkTo(std::vector<TruePoint>& points, TruePoint to, int legs, double bow = 0) {
  const TruePoint from = points.back();
  const double east = to.east - from.east;
  const double north = to.north - from.north;
  const double length = std::hypot(east, north);
  for (int k = 1; k <= legs; ++k) {
    const double t = static_cast<double>(k) / legs;
    const double aside = length > 0 ? bow * 4 * t * (1 - t) / length : 0;
    points.push_back({from.east + east * t + north * aside, from.north + north * t - east * aside,
                      from.up + (to.up - from.up) * t});
  }
}

// The main passage A01 heads north-east from the resurgence; A02, on the same dive in 2019,
// leaves it at A01.4 and comes back at A01.9. In 2021, with the water 0.6 m higher, B01 goes on
// from A01.12 and B02 loops off it from B01.3 to B01.8. In 2023 C01 leaves A02.3 and meets B01.6.
// Three loops; the ties are kTrueTies.
inline std::vector<TrueSection> trueCave() {
  std::vector<TrueSection> cave;
  cave.push_back({"A01",
                  {2019, 5, 10, 9, 0, 0},
                  120,
                  walk({0, 0, 118},
                       {{6, 4},
                        {7, 2},
                        {5, 5},
                        {8, 1},
                        {6, 4},
                        {7, -1},
                        {5, 6},
                        {8, 3},
                        {6, 5},
                        {7, 2},
                        {4, 7},
                        {6, 5}},
                       -0.45)});
  const auto& a01 = cave[0].stations;
  std::vector<TruePoint> a02 = walk(a01[4], {{-3, 9}, {1, 8}, {5, 7}}, 0.3);
  walkTo(a02, a01[9], 3);
  cave.push_back({"A02", {2019, 5, 10, 11, 30, 0}, 120, a02});
  std::vector<TruePoint> b01 =
      walk(cave[0].stations[12],
           {{3, 8}, {-2, 9}, {4, 7}, {-6, 6}, {-5, 8}, {-8, 3}, {-7, 6}, {-4, 9}}, -0.3);
  cave.push_back({"B01", {2021, 7, 1, 10, 0, 0}, 120.6, b01});
  std::vector<TruePoint> b02 = walk(b01[3], {{9, 4}, {7, 7}, {2, 9}, {-4, 8}}, 0.2);
  walkTo(b02, b01[8], 3);
  cave.push_back({"B02", {2021, 7, 1, 12, 15, 0}, 120.6, b02});
  std::vector<TruePoint> c01 = walk(a02[3], {{-6, 5}, {-5, 7}, {-2, 8}}, -0.2);
  walkTo(c01, b01[6], 5, -6);
  cave.push_back({"C01", {2023, 8, 19, 10, 40, 0}, 119.8, c01});
  return cave;
}

// The ties that join the true cave, as a surveyor would give them.
inline const QStringList kTrueTies{"A02.0", "A01.4", "A02.6", "A01.9", "B01.0", "A01.12", "B02.0",
                                   "B01.3", "B02.7", "B01.8", "C01.0", "A02.3", "C01.8",  "B01.6"};

constexpr double kTrueDeclination = 2.5;

// The three transfers, as the instrument gives them after each year's dives, written as
// trip2019.dmp, trip2021.dmp and trip2023.dmp into `folder`; B01's leg `blunderLeg` read
// `blunder` degrees off. Returns their paths.
inline QStringList writeTrueTrips(const QString& folder, int blunderLeg = -1, double blunder = 0) {
  std::mt19937 random(20190510);
  std::vector<Section> read;
  for (const TrueSection& section : trueCave()) {
    read.push_back(readingsOf(section, kTrueDeclination, random,
                              section.name == std::string("B01") ? blunderLeg : -1, blunder));
  }
  QStringList paths;
  for (const auto& [year, count] : {std::pair{2019, 2}, std::pair{2021, 4}, std::pair{2023, 5}}) {
    const QString path = folder + QStringLiteral("/trip%1.dmp").arg(year);
    const std::vector<Section> transfer(read.begin(), read.begin() + count);
    writeFileAtomically(path.toStdString(), toDmpText(sim::encodeTransfer(transfer)));
    paths << path;
  }
  return paths;
}

}  // namespace korbi::testing
