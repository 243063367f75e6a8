// Loop closure: the independent loops of legs and ties with the exports' own leg vectors, each
// weighed under the error model, and the leg one wrong reading in it explains.
#include "cave/caveloops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cave/cavesurvey.h"
#include "cave/looptext.h"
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
      loopReportText(report),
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
  const std::string text = loopReportText(report);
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
  const std::string text = loopReportText(report);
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
  const std::string text = loopReportText(report);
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

// The leg a suspect names, corrected to the value it suggests, closes every loop.
TEST(CaveLoops, ASuspectsSuggestedCorrectionClosesItsLoops) {
  const Section a = legs("A", {{5, 80}, {5, 100}, {5, 85}, {5, 95}, {5, 90}, {5, 90}});
  const Section b = legs("B", {{5, 0}, {10, 90}, {10, 90}, {10, 90}, {5, 180}});
  const Section c = legs("C", {{5, 180}, {15, 90}, {15, 90}, {5, 0}});
  Section turned = a;  // A's leg 2 the wrong way round
  turned.shots[2].headingIn = turned.shots[2].headingOut = 2650;
  Section shortened = c;  // C's long leg read 5 m short
  shortened.shots[2].length = 10;
  Section deeper = b;  // B's last leg with its depth out 3 m off
  deeper.shots[4].depthOut = 7;
  const struct {
    std::vector<Section> sections;
    SurveyLeg leg;
    CorrectionKind correction;
    double recorded;
    double truth;
  } cases[] = {
      {{turned, b, c}, {0, 2}, CorrectionKind::Heading, 265, 85},
      {{a, b, shortened}, {2, 2}, CorrectionKind::Length, 10, 15},
      {{a, deeper, c}, {1, 4}, CorrectionKind::DepthOut, 7, 4},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(correctionWord(t.correction));
    const LoopReport report = analyseLoops(surveyOf(t.sections, kThreePassageTies));
    const auto found = std::find_if(report.suspects.begin(), report.suspects.end(),
                                    [&](const SuspectLeg& s) { return s.leg == t.leg; });
    ASSERT_NE(found, report.suspects.end());
    EXPECT_EQ(found->survey, t.sections[t.leg.section].name);
    EXPECT_EQ(found->from, t.leg.leg);
    EXPECT_EQ(found->correction, t.correction);
    EXPECT_DOUBLE_EQ(found->recorded, t.recorded);
    EXPECT_NEAR(found->suggested, t.truth, 0.3);
    // Kept as the instrument keeps it.
    EXPECT_DOUBLE_EQ(found->suggested, keptReading(t.correction, found->suggested));

    std::vector<Section> corrected = t.sections;
    CaveCorrection correction;
    correction.kind = t.correction;
    correction.at = t.leg.leg;
    correction.value = found->suggested;
    applyCorrection(correction, corrected[t.leg.section].shots[t.leg.leg]);
    EXPECT_EQ(analyseLoops(surveyOf(corrected, kThreePassageTies)).badLoops, 0u);
  }
}

// `cave loops`'s text is the pieces a window shows, each made from the report's records: for
// bad and good loops and likely blunders, every line is its record's words.
TEST(CaveLoopText, EveryLineIsMadeFromItsRecord) {
  ExportSurvey survey = threePassages(true);
  // A ring of its own, apart from the passages, that closes well.
  ExportSurvey ring =
      surveyOf({legs("R01", {{10, 0}, {10, 90}, {10, 180}, {10, 271}})}, {{{0, 0}, {0, 4}}});
  survey.sections.push_back(ring.sections[0]);
  survey.ties.push_back({{3, 0}, {3, 4}});
  const LoopReport report = analyseLoops(survey);
  ASSERT_EQ(report.loops.size(), 3u);
  EXPECT_EQ(report.badLoops, 2u);
  ASSERT_GT(report.suspects.size(), 3u);

  std::vector<std::string> lines;
  const std::string text = loopReportText(report, 3);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(loopSummaryText(report), "3 independent loops, 2 close badly");
  std::vector<std::string> expected{loopReportHeading(report)};
  for (std::size_t i = 0; i < report.loops.size(); ++i) {
    expected.push_back("Loop " + std::to_string(i + 1) + ": " +
                       loopText(report.loops[i], report.model));
  }
  expected.push_back(suspectsTitle(report));
  const std::size_t shown = shownSuspects(report, 3);
  EXPECT_EQ(shown, 3u);
  for (std::size_t i = 0; i < shown; ++i)
    expected.push_back("  " + suspectText(report.suspects[i]));
  expected.push_back("  " + moreSuspectsText(report, shown));
  EXPECT_EQ(lines, expected);

  // The pieces of each loop's line, and the names its records carry.
  const Loop& good = report.loops.back();
  EXPECT_FALSE(good.bad);
  EXPECT_EQ(loopSurveys(good), "R01");
  EXPECT_EQ(loopPath(good), "R01.0-R01.4 = R01.0");
  EXPECT_EQ(loopHeading(good), "0.44%  0.17 m in 40.00 m");
  EXPECT_TRUE(holdsInOrder(loopText(good, report.model),
                           {"0.44% 0.17 m in 40.00 m (east ", "), good: ", "; R01: R01.0-R01.4"}));
  const Loop& worst = report.loops.front();
  EXPECT_TRUE(worst.bad);
  EXPECT_EQ(loopSurveys(worst).substr(0, 3), "A, ");
  EXPECT_TRUE(holdsInOrder(loopText(worst, report.model),
                           {"), BAD: ", "; " + loopSurveys(worst) + ": " + loopPath(worst)}));
  EXPECT_EQ(suspectText(report.suspects.front()).rfind("A leg 2 (A.2 to A.3, 5.00 m, heading ", 0),
            0u);
  EXPECT_EQ(moreSuspectsText(report, shown), "and " + std::to_string(report.suspects.size() - 3) +
                                                 " more legs in these loops, less likely");
}

}  // namespace
}  // namespace korbi
