// Where the plan puts the cave's stations: along legs and ties from the fixes, a loop's
// misclosure spread over its legs by their variances.
#include "cave/caveplan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;

Section legsOf(std::string name, const std::vector<std::pair<double, double>>& lengthHeadings,
               double depth = 4) {
  std::vector<Shot> shots;
  for (const auto& [length, heading] : lengthHeadings)
    shots.push_back(leg(length, heading, depth, depth));
  return sectionOf(std::move(name), {2021, 6, 1, 10, 0, 0}, std::move(shots));
}

ExportSurvey joined(const std::vector<Section>& sections, std::vector<StationTie> ties,
                    std::vector<StationFix> fixes) {
  ExportSurvey survey;
  survey.cave = "Plan";
  survey.joinedName = "Plan";
  for (const Section& section : sections) {
    ExportSection s = exportSectionOf(section.name, std::make_shared<const Section>(section), {});
    s.fixed = false;
    survey.sections.push_back(std::move(s));
  }
  survey.ties = std::move(ties);
  survey.fixes = std::move(fixes);
  return survey;
}

void expectAt(const Position& got, double east, double north, double up, double within = 1e-6) {
  EXPECT_NEAR(got.east, east, within);
  EXPECT_NEAR(got.north, north, within);
  EXPECT_NEAR(got.up, up, within);
}

// Without loops every leg is placed as measured, from the fix, and tied stations coincide; a
// part that no tie joins hangs from the fix the exports give it.
TEST(CavePlan, WithoutLoopsLegsAreKeptAsMeasured) {
  const Section a = legsOf("A", {{10, 90}, {10, 0}});
  const Section b = legsOf("B", {{5, 180}, {5, 180}}, 6);
  const Section c = legsOf("C", {{3, 270}});
  const ExportSurvey survey =
      joined({a, b, c}, {{{1, 0}, {0, 1}}}, {{{0, 0}, {100, 200, 50}}, {{2, 0}, {0, 0, -2}}});
  const CavePlacement placed = placeStations(survey);
  ASSERT_EQ(placed.stations.size(), 3u);
  expectAt(placed.stations[0][0], 100, 200, 50);
  expectAt(placed.stations[0][1], 110, 200, 50);
  expectAt(placed.stations[0][2], 110, 210, 50);
  expectAt(placed.stations[1][0], 110, 200, 50);
  expectAt(placed.stations[1][2], 110, 190, 50);
  expectAt(placed.stations[2][1], -3, 0, -2);
}

// Two passages between the same points: the misclosure is shared in proportion to the legs'
// variances, the fixed station stays where it is and the loop closes on the plan.
TEST(CavePlan, ALoopsMisclosureIsSpreadOverItsLegs) {
  // A runs 20 m east in two legs; B comes back west in two legs that overshoot by 2 m.
  const Section a = legsOf("A", {{10, 90}, {10, 90}});
  const Section b = legsOf("B", {{11, 270}, {11, 270}});
  const ExportSurvey survey =
      joined({a, b}, {{{1, 0}, {0, 2}}, {{1, 2}, {0, 0}}}, {{{0, 0}, {0, 0, 0}}});
  const CavePlacement placed = placeStations(survey);
  expectAt(placed.stations[0][0], 0, 0, 0);
  expectAt(placed.stations[1][2], 0, 0, 0);
  const double east = placed.stations[0][2].east;
  EXPECT_NEAR(placed.stations[1][0].east, east, 1e-6);
  // Equal variances across the heading (10 m and 11 m legs) but not along: the far point lies
  // between A's 20 m and B's 22 m, nearer the shorter legs, which are surer across.
  EXPECT_GT(east, 20);
  EXPECT_LT(east, 22);
  const double varianceA = legVariance(survey.sections[0].legs[0], {});
  const double varianceB = legVariance(survey.sections[1].legs[0], {});
  const double expected = 20 + 2 * (2 * varianceA) / (2 * varianceA + 2 * varianceB);
  EXPECT_NEAR(east, expected, 1e-6);
  // The middle stations take half of their traverse's share each.
  EXPECT_NEAR(placed.stations[0][1].east, expected / 2, 1e-6);
  EXPECT_NEAR(placed.stations[1][1].east, expected / 2, 1e-6);
}

// Three passages from a fixed point to one junction: the junction lies at their weighted mean,
// each passage weighted by the inverse of its variance, as least squares puts it.
TEST(CavePlan, AJunctionLiesAtTheWeightedMeanOfItsPassages) {
  const Section a = legsOf("A", {{10, 90}, {10, 90}});
  const Section b = legsOf("B", {{11, 90}, {11, 90}});
  const Section c = legsOf("C", {{7, 90}, {7, 90}, {7, 90}});
  const ExportSurvey survey =
      joined({a, b, c}, {{{1, 0}, {0, 0}}, {{2, 0}, {0, 0}}, {{1, 2}, {0, 2}}, {{2, 3}, {0, 2}}},
             {{{0, 0}, {0, 0, 0}}});
  const CavePlacement placed = placeStations(survey);
  double weights = 0;
  double sum = 0;
  for (std::size_t s = 0; s < 3; ++s) {
    double variance = 0;
    double east = 0;
    for (const ExportLeg& leg : survey.sections[s].legs) {
      variance += legVariance(leg, {});
      east += leg.vector.east;
    }
    weights += 1 / variance;
    sum += east / variance;
  }
  expectAt(placed.stations[0][2], sum / weights, 0, 0);
  expectAt(placed.stations[1][2], sum / weights, 0, 0);
  expectAt(placed.stations[2][3], sum / weights, 0, 0);
  // C's inner stations share its misfit equally.
  EXPECT_NEAR(placed.stations[2][1].east, sum / weights / 3, 1e-6);
}

// A section that returns to its own first station closes on it.
TEST(CavePlan, ARingClosesOnItsFirstStation) {
  const Section r = legsOf("R", {{10, 0}, {10, 90}, {10, 180}, {12, 270}});
  const ExportSurvey survey = joined({r}, {{{0, 0}, {0, 4}}}, {{{0, 0}, {5, 5, 0}}});
  const CavePlacement placed = placeStations(survey);
  expectAt(placed.stations[0][4], 5, 5, 0);
  // The west leg's 2 m too much is given back by every leg, the longest the most: the first two
  // legs take a little less than half of it.
  EXPECT_GT(placed.stations[0][2].east, 5 + 10 + 0.8);
  EXPECT_LT(placed.stations[0][2].east, 5 + 10 + 1);
}

// A big network: many junctions, still placed where the tree of legs alone would put them when
// the loops close exactly.
TEST(CavePlan, AClosedGridIsPlacedExactly) {
  std::vector<Section> sections;
  std::vector<StationTie> ties;
  const int rows = 12;
  // Rows going east and columns going north, 10 legs of 5 m each, tied at every crossing.
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<double, double>> east(10, {5, 90});
    std::vector<std::pair<double, double>> north(10, {5, 0});
    sections.push_back(legsOf("R" + std::to_string(i), east));
    sections.push_back(legsOf("C" + std::to_string(i), north));
  }
  for (std::size_t i = 0; i < 10; ++i) {
    for (std::size_t j = 0; j < 10; ++j) {
      ties.push_back({{2 * i, j}, {2 * j + 1, i}});
    }
  }
  const ExportSurvey survey = joined(sections, ties, {{{0, 0}, {0, 0, 0}}});
  const CavePlacement placed = placeStations(survey);
  for (std::size_t i = 0; i < 10; ++i) {
    for (std::size_t j = 0; j <= 10; ++j) {
      expectAt(placed.stations[2 * i][j], 5.0 * j, 5.0 * i, 0, 1e-4);
    }
  }
}

}  // namespace
}  // namespace korbi
