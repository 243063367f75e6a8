// The geometry every cave-survey export writes, and the text pieces they share: the number
// formatter, the ASCII spelling and the ranges of the trip details.
#include "geometry/exportsurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "geometry/exporttext.h"
#include "geometry/mapsurvey.h"
#include "support/shots.h"

namespace korbi {
namespace {

using testing::shotOf;

std::shared_ptr<const Section> sectionOf(std::vector<Shot> shots) {
  auto s = std::make_shared<Section>();
  s->name = "T01";
  s->shots = std::move(shots);
  return s;
}

void expectAt(const Position& got, const Position& expected) {
  EXPECT_NEAR(got.east, expected.east, 1e-9);
  EXPECT_NEAR(got.north, expected.north, 1e-9);
  EXPECT_NEAR(got.up, expected.up, 1e-9);
}

TEST(ExportGeometry, HeightsFollowEachLegsDepthChangeAndSteepLegsStandVertical) {
  ExportDetails details;
  details.waterLevel = 2;
  const ExportSection section = exportSectionOf(
      "T01",
      sectionOf({
          shotOf(TypeShot::STD, 2.00, 450, 10.00, 15.00),  // 5 m down on a 2 m tape
          shotOf(TypeShot::STD, 3.00, 900, 15.00, 15.00),
          shotOf(TypeShot::STD, 5.00, 0, 15.90, 16.90),      // the gauge lagged by 0.90 m
          shotOf(TypeShot::CSA, -5.00, 1800, 16.90, 13.90),  // a negative length, 3 m up
          shotOf(TypeShot::STD, 1.00, 2700, 13.90, 12.90),   // as steep as it is long
          shotOf(TypeShot::EOC, 0, 0, 0, 0),
      }),
      details);
  ASSERT_EQ(section.legs.size(), 5u) << "the closing EOC joins no stations";
  EXPECT_TRUE(section.legs[0].vertical);
  EXPECT_EQ(section.legs[0].tape, 5.00);
  EXPECT_FALSE(section.legs[4].vertical);
  const std::vector<Position> expected{
      {0, 0, -8.00},                 // the water level minus the first depth
      {0, 0, -13.00},                // straight down by the depth change, not the tape
      {3, 0, -13.00},                //
      {3, std::sqrt(24.0), -14.00},  // down by the leg's own change: 2 - 16.90 would be -14.90
      {3, std::sqrt(24.0) - 4, -11.00},
      {3, std::sqrt(24.0) - 4, -10.00},
  };
  ASSERT_EQ(section.stations.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    expectAt(section.stations[k], expected[k]);
  }
}

TEST(ExportGeometry, OnlyAClosingEocOfLengthZeroIsLeftOut) {
  const auto legsOf = [](std::vector<Shot> shots) {
    return exportSectionOf("T01", sectionOf(std::move(shots)), {}).legs.size();
  };
  EXPECT_EQ(legsOf({shotOf(TypeShot::STD, 1, 0, 1, 1), shotOf(TypeShot::EOC, 0, 0, 1, 1)}), 1u);
  EXPECT_EQ(legsOf({shotOf(TypeShot::STD, 1, 0, 1, 1), shotOf(TypeShot::EOC, 2.5, 0, 1, 1)}), 2u);
  // Before another shot an EOC of length 0 still joins its stations, so none is missing.
  EXPECT_EQ(legsOf({shotOf(TypeShot::EOC, 0, 0, 1, 1), shotOf(TypeShot::STD, 1, 0, 1, 1)}), 2u);
  EXPECT_EQ(legsOf({shotOf(TypeShot::EOC, 0, 0, 0, 0)}), 0u);
  EXPECT_TRUE(exportSectionOf("T01", sectionOf({}), {}).stations.empty());
}

TEST(ExportGeometry, TheDeclinationTurnsLegsEastAsTheFilesWriteIt) {
  ExportDetails details;
  details.declination = 90;
  const ExportSection turned =
      exportSectionOf("T01", sectionOf({shotOf(TypeShot::STD, 4, 3599, 1, 1)}), details);
  const double tenth = 0.1 * std::numbers::pi / 180;
  expectAt(turned.legs[0].vector, {4 * std::cos(tenth), 4 * std::sin(tenth), 0});
  EXPECT_EQ(turned.legs[0].bearing, 3599);
  // The files write the declination with the decimals it was given, and the geometry uses it so.
  details.declination = -3.43637;
  expectAt(exportSectionOf("T01", sectionOf({shotOf(TypeShot::STD, 4, 0, 1, 1)}), details)
               .legs[0]
               .vector,
           {4 * std::sin(-3.43637 * std::numbers::pi / 180),
            4 * std::cos(-3.43637 * std::numbers::pi / 180), 0});
}

// The plan of the sketch is worked out on its own; for legs within their length both agree.
TEST(ExportGeometry, AgreesWithTheSketchsPlan) {
  const std::shared_ptr<const Section> section = sectionOf({
      shotOf(TypeShot::STD, 12.34, 1234, 2.0, 5.0),
      shotOf(TypeShot::STD, 3.5, 3599, 5.0, 4.2),
      shotOf(TypeShot::CSA, -7.25, -450, 4.2, 4.2),
      shotOf(TypeShot::STD, 2.0, 2700, 4.2, 6.2),
      shotOf(TypeShot::CSB, 9.0, 3600, 6.2, 6.0),
      shotOf(TypeShot::EOC, 0, 0, 0, 0),
  });
  const ExportSection exported = exportSectionOf("T01", section, {});
  MapSurvey plan;
  plan.buildMap(*section);
  ASSERT_EQ(exported.stations.size(), 6u);
  for (std::size_t k = 0; k < exported.stations.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(exported.stations[k].east, -plan.points[k].x, 1e-9);
    EXPECT_NEAR(exported.stations[k].north, plan.points[k].y, 1e-9);
  }
}

TEST(ExportDetailsRanges, RefuseNumbersNoReaderTakes) {
  struct Case {
    double declination;
    double waterLevel;
    const char* problem;  // empty when the details are fine
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {180, 10000, ""},
      {-180, -1000, ""},
      {180.01, 0, "the declination 180.01 is not from -180 to 180 degrees"},
      {-181, 0, "the declination -181 is not from -180 to 180 degrees"},
      {1e308, 0, "the declination 1e+308 is not from -180 to 180 degrees"},
      {std::nan(""), 0, "the declination nan is not from -180 to 180 degrees"},
      {0, 1e62, "the water level 1e+62 is not from -1000 to 10000 metres"},
      {0, -inf, "the water level -inf is not from -1000 to 10000 metres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    ExportDetails details;
    details.declination = c.declination;
    details.waterLevel = c.waterLevel;
    EXPECT_EQ(detailsProblem(details).value_or(""), c.problem);
  }
}

// A range says its ends as it takes them: both in, or with an open range both out.
TEST(ExportDetailsRanges, ARangeInWordsAsItTakesItsEnds) {
  const DetailRange closed{0, 360, "degrees"};
  const DetailRange open{0, 1000, "metres", true};
  EXPECT_EQ(describeRange(closed), "from 0 to 360 degrees");
  EXPECT_EQ(describeRange(open), "more than 0 and less than 1000 metres");
  const struct {
    double value;
    bool inClosed;
    bool inOpen;
  } cases[] = {
      {0, true, false},      {360, true, true},     {1000, false, false},        {0.01, true, true},
      {999.99, false, true}, {-0.01, false, false}, {std::nan(""), false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(withinRange(c.value, closed), c.inClosed);
    EXPECT_EQ(withinRange(c.value, open), c.inOpen);
  }
}

TEST(ExportText, NumbersArePlainDecimalsOrRefused) {
  EXPECT_EQ(fixed(-0.001, 2), "0.00");
  EXPECT_EQ(fixed(2.5, 2), "2.50");
  EXPECT_EQ(fixed(-123456789012345.0 / 1000, 3), "-123456789012.345");
  EXPECT_EQ(shortNumber(-1.5), "-1.5");
  EXPECT_EQ(shortNumber(10000), "10000");
  for (const double refused :
       {1e15, -1e308, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_THROW(fixed(refused, 2), std::domain_error) << refused;
  }
}

TEST(ExportText, AsciiSpellingAndCuts) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zo\u00EB \u00D1and\u00FA", "Zoe Nandu"},
      {"\u0141ukasz Stra\u00DFe \u00C6r\u00F8 \u017F", "Lukasz Strasse AEro s"},
      {"4.0\u00B0 \u201Cq\u201D \u2013 x\u2026", "4.0 deg \"q\" - x..."},
      {"\u65E5\xFF\tend\r\n", "?? end  "},
  };
  for (const auto& [text, ascii] : cases) EXPECT_EQ(asciiText(text), ascii) << text;
  EXPECT_EQ(cutText("abc", 3), "abc");
  EXPECT_EQ(cutText("abcd efgh", 8), "abcd...");
  EXPECT_EQ(quotedText(" Bo \"B\"\x01Kim\xFF "), "Bo 'B' Kim\uFFFD");
  EXPECT_EQ(teamMembers(" Ann \t Lee; ;Bo  Kim,"), (std::vector<std::string>{"Ann Lee", "Bo Kim"}));
}

// The README states the rules in the words the files use.
TEST(ExportGeometry, TheReadmeStatesTheHeightRule) {
  std::string text = readWholeFile(std::string(KORBI_SOURCE_DIR) + "/README.md");
  // Markdown may wrap the sentence anywhere.
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  EXPECT_NE(text.find(std::string(kHeightRule)), std::string::npos);
  EXPECT_NE(text.find(std::string(kJoinedHeightRule)), std::string::npos);
}

}  // namespace
}  // namespace korbi
