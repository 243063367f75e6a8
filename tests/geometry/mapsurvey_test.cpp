/*
 * Checks the plan that MapSurvey builds from a section's shots, and the display copy scaled from
 * that plan. The tests write short lists of legs; sectionOf turns them into a closed section,
 * planOf builds the plan, and buildDisplayMap is then called on the result. Points are compared
 * exactly where the arithmetic allows it, and with a tolerance where sine, cosine or a division
 * rounds. The last tests pin down what happens when a leg or the whole plan has no usable extent.
 */
#include "geometry/mapsurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace korbi {
namespace {

// One measured leg. Headings count tenths of a degree, so 900 is a quarter turn; length and depths
// share one unit.
struct Leg {
  double length;
  double depthIn;
  double depthOut;
  std::int64_t headingOut;
};

// A section of the given legs, closed by an all-zero EOC shot as the instrument sends it.
Section sectionOf(const std::vector<Leg>& legs) {
  Section section;
  for (const Leg& leg : legs) {
    Shot shot;
    shot.length = leg.length;
    shot.depthIn = leg.depthIn;
    shot.depthOut = leg.depthOut;
    shot.headingOut = leg.headingOut;
    section.shots.push_back(shot);
  }
  // The closing shot has no length, so it repeats the last station: one leg gives three points,
  // not two.
  Shot close;
  close.typeShot = TypeShot::EOC;
  section.shots.push_back(close);
  return section;
}

MapSurvey planOf(const Section& section) {
  MapSurvey map;
  map.buildMap(section);
  return map;
}

// The size check comes first because the loop indexes both lists; a failed ASSERT leaves this
// helper, while the calling test goes on.
void expectPoints(const std::vector<MapPoint>& actual, const std::vector<MapPoint>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].x, expected[i].x) << "point " << i;
    EXPECT_EQ(actual[i].y, expected[i].y) << "point " << i;
  }
}

TEST(MapSurvey, SectionWithoutShotsGivesEmptyPlanAndStartBounds) {
  const MapSurvey plan = planOf(Section{});
  EXPECT_TRUE(plan.points.empty());
  // With no point taken in, the bounds keep their start values, the minimum above the maximum.
  EXPECT_EQ(plan.getMinPoint().x, 1000000.0);
  EXPECT_EQ(plan.getMinPoint().y, 1000000.0);
  EXPECT_EQ(plan.getMaxPoint().x, -1000000.0);
  EXPECT_EQ(plan.getMaxPoint().y, -1000000.0);
  EXPECT_TRUE(plan.buildDisplayMap().points.empty());
}

struct PlanCase {
  const char* name;
  std::vector<Leg> legs;
  std::vector<MapPoint> plan;
  std::vector<MapPoint> display;
};

TEST(MapSurvey, PlanAndDisplayOfSimpleLegs) {
  // cos of a quarter turn is not exactly 0, so a westward leg drifts by 4 x 6.1e-17 in y.
  const double drift = 4 * std::cos(std::numbers::pi / 2);
  // The west leg runs sqrt(5² - (4 - 1)²) = 4 across. Its display scale is 256 / 4 = 64, so x = -4
  // lands on 3 and x = 0 on 259.
  const std::vector<PlanCase> cases = {
      {"north leg then EOC",
       {{10.0, 0.0, 0.0, 0}},
       {{0.0, 0.0}, {0.0, 10.0}, {0.0, 10.0}},
       {{131.0, 3.0}, {131.0, 259.0}, {131.0, 259.0}}},
      {"descending west leg: horizontal length 4",
       {{5.0, 1.0, 4.0, 900}},
       {{0.0, 0.0}, {-4.0, drift}, {-4.0, drift}},
       {{259.0, 131.0}, {3.0, 131.0}, {3.0, 131.0}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MapSurvey plan = planOf(sectionOf(c.legs));
    expectPoints(plan.points, c.plan);
    if (!c.display.empty()) expectPoints(plan.buildDisplayMap().points, c.display);
  }
}

TEST(MapSurvey, HeadingOutTurnsClockwiseFromPlusY) {
  const struct {
    std::int64_t headingOut;
    MapPoint direction;
  } cases[] = {{0, {0, 1}}, {900, {-1, 0}}, {1800, {0, -1}}, {2700, {1, 0}}, {450, {-0.5, 0.5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headingOut);
    const MapSurvey plan = planOf(sectionOf({{2.0, 0.0, 0.0, c.headingOut}}));
    // The diagonal direction (-0.5, 0.5) is not of unit length, so it needs 2 x sqrt(2) to reach
    // the 1.414 that a leg of 2 covers on each axis.
    const double scale = c.headingOut == 450 ? 2 * std::sqrt(2.0) : 2.0;
    EXPECT_NEAR(plan.points[1].x, c.direction.x * scale, 1e-12);
    EXPECT_NEAR(plan.points[1].y, c.direction.y * scale, 1e-12);
  }
}

TEST(MapSurvey, OnlyLengthDepthsAndHeadingOutShapeThePlan) {
  Section section = sectionOf({{7.25, 1.5, 2.25, 450}, {3.5, 2.25, 2.0, 3150}});
  const MapSurvey before = planOf(section);
  // The loop changes the closing shot as well, so the plan may not depend on finding an EOC type.
  for (Shot& shot : section.shots) {
    shot.headingIn = 1234;
    shot.pitchIn = -300;
    shot.pitchOut = 450;
    shot.marker = 200;
    shot.typeShot = TypeShot::CSA;
  }
  expectPoints(planOf(section).points, before.points);
}

TEST(MapSurvey, DisplayKeepsProportionsAndCentresOn131) {
  // 12 m north then 3 m east: the larger extent spans 3..259, the other stays centred on 131.
  const MapSurvey display =
      planOf(sectionOf({{12.0, 0.0, 0.0, 0}, {3.0, 0.0, 0.0, 2700}})).buildDisplayMap();
  ASSERT_EQ(display.points.size(), 4u);
  EXPECT_EQ(display.points[0].y, 3.0);
  EXPECT_EQ(display.points[1].y, 259.0);
  // 12 m fill 256 units, so 3 m take 64, which is 32 on either side of 131: x runs from 99 to 163.
  EXPECT_DOUBLE_EQ(display.points[0].x, 131.0 - 32.0);
  EXPECT_DOUBLE_EQ(display.points[2].x, 131.0 + 32.0);
}

TEST(MapSurvey, SharedXGivesDisplayX131) {
  const MapSurvey display =
      planOf(sectionOf({{4.0, 0.0, 0.0, 0}, {1.5, 0.0, 0.0, 0}, {9.0, 0.0, 0.0, 0}}))
          .buildDisplayMap();
  // Heading 0 leaves x exactly 0, so this axis has no extent and the scale has to come from y.
  for (const MapPoint& p : display.points) EXPECT_EQ(p.x, 131.0);
}

TEST(MapSurvey, DisplayMapLeavesThePlanAsItWas) {
  const MapSurvey plan = planOf(sectionOf({{6.0, 0.0, 1.0, 300}}));
  const std::vector<MapPoint> before = plan.points;
  (void)plan.buildDisplayMap();
  expectPoints(plan.points, before);
}

// The second leg asks for sqrt(25 - 36), which is not a number. Points add up from leg to leg, so
// the later ones inherit it, while the bounds keep the 0 to 10 of the first leg.
TEST(MapSurvey, LegSteeperThanItsLengthPoisonsLaterPointsButNotTheBounds) {
  const MapSurvey plan =
      planOf(sectionOf({{10.0, 0.0, 0.0, 0}, {5.0, 0.0, 6.0, 900}, {8.0, 6.0, 6.0, 1800}}));
  ASSERT_EQ(plan.points.size(), 5u);
  for (std::size_t i = 2; i < plan.points.size(); ++i) {
    EXPECT_TRUE(std::isnan(plan.points[i].x) && std::isnan(plan.points[i].y)) << "point " << i;
  }
  EXPECT_EQ(plan.getMinPoint().y, 0.0);
  EXPECT_EQ(plan.getMaxPoint().y, 10.0);

  const MapSurvey display = plan.buildDisplayMap();
  EXPECT_EQ(display.points[0].y, 3.0);
  EXPECT_EQ(display.points[1].y, 259.0);
  EXPECT_TRUE(std::isnan(display.points[4].x));
}

// Neither axis has an extent here, so there is no scale to divide out and each of the three points
// becomes not-a-number.
TEST(MapSurvey, CoincidingStationsGiveNotANumberDisplay) {
  const MapSurvey display = planOf(sectionOf({{0.0, 0.0, 0.0, 900}})).buildDisplayMap();
  ASSERT_EQ(display.points.size(), 3u);
  for (const MapPoint& p : display.points) {
    EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y));
  }
}

}  // namespace
}  // namespace korbi
