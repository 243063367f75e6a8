// Loop closure: the independent loops of legs and ties with the exports' own leg vectors, each
// weighed under the error model, and the leg one wrong reading in it explains.
#include "cave/caveloops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;

// The sections as a joined survey with ties between (section, station) pairs.
ExportSurvey surveyOf(const std::vector<Section>& sections, const std::vector<StationTie>& ties,
                      double declination = 0) {
  ExportSurvey survey;
  survey.cave = "Test Cave";
  survey.joinedName = "Test_Cave";
  for (const Section& section : sections) {
    ExportDetails details;
    details.declination = declination;
    ExportSection s =
        exportSectionOf(section.name, std::make_shared<const Section>(section), details);
    s.fixed = false;
    survey.sections.push_back(std::move(s));
  }
  survey.ties = ties;
  return survey;
}

Section legs(std::string name, const std::vector<std::pair<double, double>>& lengthHeadings) {
  std::vector<Shot> shots;
  for (const auto& [length, heading] : lengthHeadings) shots.push_back(leg(length, heading, 4, 4));
  return sectionOf(std::move(name), {2021, 6, 1, 10, 0, 0}, std::move(shots));
}

// Passages B and C from A's first station to its last.
const std::vector<StationTie> kThreePassageTies{
    {{1, 0}, {0, 0}}, {{1, 5}, {0, 6}}, {{2, 0}, {0, 0}}, {{2, 4}, {0, 6}}};

// Three passages between the same two points: A straight east, B around to the north and C to
// the south. Two independent loops; `blunder` turns A's third leg the wrong way round.
ExportSurvey threePassages(bool blunder) {
  const Section a =
      legs("A", {{5, 80}, {5, 100}, {5, blunder ? 265 : 85}, {5, 95}, {5, 90}, {5, 90}});
  const Section b = legs("B", {{5, 0}, {10, 90}, {10, 90}, {10, 90}, {5, 180}});
  const Section c = legs("C", {{5, 180}, {15, 90}, {15, 90}, {5, 0}});
  return surveyOf({a, b, c}, kThreePassageTies);
}

TEST(CaveLoops, NoLoopsIsSaid) {
  const ExportSurvey survey = surveyOf({line("A01", 1, 3), line("B01", 2, 2)}, {{{0, 3}, {1, 0}}});
  const LoopReport report = analyseLoops(survey);
  EXPECT_TRUE(report.loops.empty());
  EXPECT_EQ(
      loopReportText(report, survey),
      "No loops: no leg or tie closes a loop in Test Cave, so there is no misclosure to check.\n");
}

TEST(CaveLoops, IndependentLoopsWithTheirMisclosures) {
  const ExportSurvey survey = threePassages(false);
  const LoopReport report = analyseLoops(survey);
  // Legs 6 + 5 + 4 over 7 + 6 + 5 stations, four of them tied away: 15 - 14 + 1 loops.
  ASSERT_EQ(report.loops.size(), 2u);
  EXPECT_EQ(report.badLoops, 0u);
  for (const Loop& loop : report.loops) {
    EXPECT_FALSE(loop.bad);
    EXPECT_LT(loop.misclosureLength(), 0.5);
    // The shortest loops: A with B and A with C (70 m each), never B with C (80 m).
    EXPECT_DOUBLE_EQ(loop.length, 70);
  }
  const std::string text = loopReportText(report, survey);
  EXPECT_NE(
      text.find("2 independent loops, 0 close badly; worst first (every leg is taken to carry "
                "ordinary errors of 5 cm in its length, 2 degrees in its heading and 10 cm in "
                "its depth change"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Every loop closes within its ordinary errors"), std::string::npos);
}

TEST(CaveLoops, MisclosureIsTheSumOfTheExportsLegVectors) {
  // A square of two sections; the second's headings are magnetic, 10 degrees west of true.
  const Section a = legs("A", {{10, 0}, {10, 90}});
  const Section b = legs("B", {{10, 170}, {10, 260}});
  const std::vector<StationTie> ties{{{0, 2}, {1, 0}}, {{1, 2}, {0, 0}}};
  ExportSurvey survey = surveyOf({a, b}, ties);
  survey.sections[1] = exportSectionOf("B", std::make_shared<const Section>(b), {"", "", 10, 0});
  LoopReport report = analyseLoops(survey);
  ASSERT_EQ(report.loops.size(), 1u);
  EXPECT_LT(report.loops[0].misclosureLength(), 1e-9);
  EXPECT_DOUBLE_EQ(report.loops[0].length, 40);

  // Without the declination, B's diagonal of 14.14 m turns by 10 degrees about its start.
  report = analyseLoops(surveyOf({a, b}, ties));
  const double miss = 2 * std::sqrt(200.0) * std::sin(5 * std::numbers::pi / 180);
  EXPECT_NEAR(report.loops[0].misclosureLength(), miss, 1e-9);
  EXPECT_NEAR(report.loops[0].percent(), miss / 40 * 100, 1e-9);
}

// A section that comes back to its own first station makes a loop with no junction.
TEST(CaveLoops, ARingOfOneSection) {
  const ExportSurvey survey =
      surveyOf({legs("R01", {{10, 0}, {10, 90}, {10, 180}, {10, 271}})}, {{{0, 0}, {0, 4}}});
  const LoopReport report = analyseLoops(survey);
  ASSERT_EQ(report.loops.size(), 1u);
  EXPECT_NEAR(report.loops[0].misclosureLength(), 2 * 10 * std::sin(0.5 * std::numbers::pi / 180),
              1e-9);
  const std::string text = loopReportText(report, survey);
  EXPECT_NE(text.find(", good: ordinary errors explain "), std::string::npos) << text;
  EXPECT_NE(text.find("m; R01: R01.0-R01.4 = R01.0\n"), std::string::npos) << text;
}

TEST(CaveLoops, AHeadingTheWrongWayRoundIsTheFirstSuspect) {
  const ExportSurvey survey = threePassages(true);
  const LoopReport report = analyseLoops(survey);
  ASSERT_EQ(report.loops.size(), 2u);
  EXPECT_EQ(report.badLoops, 2u);
  ASSERT_FALSE(report.suspects.empty());
  const SuspectLeg& first = report.suspects.front();
  EXPECT_EQ(first.leg, (SurveyLeg{0, 2}));
  EXPECT_EQ(first.reading, SuspectLeg::Reading::Heading);
  EXPECT_NEAR(std::fabs(first.by), 180, 0.5);
  EXPECT_EQ(first.explained, 2u);
  // Every leg lies in bad loops alone, but only one of A's can explain both.
  for (const SuspectLeg& suspect : report.suspects) {
    if (suspect.explained == 2) {
      EXPECT_EQ(suspect.leg.section, 0u);
    }
  }
  const std::string text = loopReportText(report, survey);
  EXPECT_NE(text.find("Likely blunders (legs in loops that close badly and in none that closes "
                      "well), most likely first:\n  A leg 2 (A.2 to A.3, 5.00 m, heading 265.0): "
                      "heading off by about 180 deg; corrected, 2 of its 2 bad loops close"),
            std::string::npos)
      << text;
}

TEST(CaveLoops, ALengthOrDepthMisreadIsNamedAsSuch) {
  // C's long leg read 5 m short, or B's last leg with a depth 3 m off.
  Section c = legs("C", {{5, 180}, {15, 90}, {10, 90}, {5, 0}});
  Section b = legs("B", {{5, 0}, {10, 90}, {10, 90}, {10, 90}, {5, 180}});
  b.shots[4].depthOut = 7;
  const Section a = legs("A", {{5, 80}, {5, 100}, {5, 85}, {5, 95}, {5, 90}, {5, 90}});
  for (const auto& [sections, leg, reading, by] :
       {std::tuple{
            std::vector<Section>{a, legs("B", {{5, 0}, {10, 90}, {10, 90}, {10, 90}, {5, 180}}), c},
            SurveyLeg{2, 2}, SuspectLeg::Reading::Length, -5.0},
        std::tuple{std::vector<Section>{a, b, legs("C", {{5, 180}, {15, 90}, {15, 90}, {5, 0}})},
                   SurveyLeg{1, 4}, SuspectLeg::Reading::Depth, -3.0}}) {
    const ExportSurvey survey = surveyOf(sections, kThreePassageTies);
    const LoopReport report = analyseLoops(survey);
    ASSERT_FALSE(report.suspects.empty());
    const auto found = std::find_if(report.suspects.begin(), report.suspects.end(),
                                    [&](const SuspectLeg& s) { return s.leg == leg; });
    ASSERT_NE(found, report.suspects.end());
    EXPECT_EQ(found->reading, reading);
    EXPECT_NEAR(found->by, by, 0.3);
    EXPECT_EQ(found->explained, found->badLoops);
  }
}

TEST(CaveLoops, CavernsTraversesReadFromItsErrFile) {
  const std::string err =
      "blue_hole.b01.1 - blue_hole.b01.0 = blue_hole.a01.3 - blue_hole.a01.0\n"
      "Original length  40.00m (  4 legs), moved   1.74m ( 0.44m/leg). Error   4.36%\n"
      "5.798799\nH: 6.732904 V: 0.000000\n\n"
      "blue_hole.c01.0 - blue_hole.c01.2\n"
      "Original length 120.50m ( 12 legs), moved  10.10m ( 0.84m/leg). Error   8.38%\n"
      "1.0\nH: 1.0 V: 0.0\n";
  const std::vector<CavernTraverse> traverses = cavernTraverses(err, "blue_hole.");
  ASSERT_EQ(traverses.size(), 2u);
  EXPECT_EQ(traverses[0].stations, "c01.0 - c01.2");
  EXPECT_DOUBLE_EQ(traverses[0].length, 120.5);
  EXPECT_EQ(traverses[0].legs, 12u);
  EXPECT_DOUBLE_EQ(traverses[0].moved, 10.1);
  EXPECT_DOUBLE_EQ(traverses[0].percent, 8.38);
  EXPECT_EQ(traverses[1].stations, "b01.1 - b01.0 = a01.3 - a01.0");
}

}  // namespace
}  // namespace korbi
