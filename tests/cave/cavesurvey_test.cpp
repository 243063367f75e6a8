// The cave as the exports say it: one survey wrapping a survey per section, a tie as an equate
// (Survex, Therion) or a shared name (Compass), one fix, and a fix of their own for sections not
// joined to it, named in every file's header.
#include "cave/cavesurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cave/cavetext.h"
#include "presentation/caveexport.h"
#include "presentation/compassexport.h"
#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;

// A01 (4 legs east at 3 m), B01 tied to its end, C01 on its own.
struct Fixture {
  Cave cave{"Blue Hole", {}, {}, std::nullopt};
  SectionsByBlock known;
  Fixture() {
    addTransfer(cave, known, transferOf({line("A01", 2, 4), line("B01", 3, 2, 0)}),
                {10, 2.5, "Ana"});
    addTransfer(cave, known, transferOf({line("C01", 4, 1)}), {12, 0, ""});
    tieStations(cave, {"A01", 4}, {"B01", 0});
  }
};

TEST(CaveSurvey, JoinsTheSectionsAndFixesEachPart) {
  const Fixture f;
  const CaveSurvey survey = caveSurveyOf(f.cave, f.known);
  EXPECT_EQ(caveSurveyName("  Cueva Zo\xC3\xAB / Ñandú!"), "Cueva_Zoe_Nandu");
  EXPECT_EQ(caveSurveyName("?!"), "cave");
  ASSERT_TRUE(survey.fix);
  EXPECT_TRUE(survey.defaultFix);
  // The first section's first station, at its water level minus its depth.
  EXPECT_EQ(survey.fix->station, (SurveyStation{0, 0}));
  EXPECT_DOUBLE_EQ(survey.fix->at.up, 7);
  EXPECT_EQ(survey.unconnected, (std::vector<std::vector<std::size_t>>{{2}}));
  ASSERT_EQ(survey.survey.fixes.size(), 2u);
  EXPECT_DOUBLE_EQ(survey.survey.fixes[1].at.up, 9);

  const std::string svx = survexText(survey.survey);
  EXPECT_TRUE(holdsInOrder(
      svx,
      {"; The sections are joined by 1 tie into one survey.\n",
       "; The cave hangs from the first station of its first section, A01, at east 0, north 0 and "
       "its water level minus its depth.\n",
       "; Not joined to the cave's fix: C01; fixed instead at the first station of C01 (east 0, "
       "north 0, its water level minus its depth) so that readers take the file; a tie to the cave "
       "places it.\n",
       "*title \"Blue Hole\"\n*begin Blue_Hole\n*fix A01.0 reference 0.00 0.00 7.00\n"
       "*fix C01.0 reference 0.00 0.00 9.00\n\n*begin A01\n",
       "*calibrate declination -2.5 ; the declination, 2.5 degrees east\n",
       "*calibrate depth -10\n", "*end A01\n", "*begin C01\n", "*calibrate depth -12\n",
       "*end C01\n", "\n*equate A01.4 B01.0\n*end Blue_Hole\n"}));
  EXPECT_EQ(svx.find("*fix 0"), std::string::npos) << "no section is fixed on its own";

  const std::string th = therionText(survey.survey);
  EXPECT_TRUE(holdsInOrder(
      th,
      {"\nsurvey Blue_Hole -title \"Blue Hole\"\n  centreline\n    fix 0@A01 0.00 0.00 7.00\n"
       "    fix 0@C01 0.00 0.00 9.00\n  endcentreline\n",
       "survey A01 -title \"Blue Hole\"\n", "endsurvey\n", "\nequate 4@A01 0@B01\nendsurvey\n"}));

  // Compass joins stations by name: B01's first station is A01's last.
  const std::string dat = compassDatText(survey.survey);
  EXPECT_NE(dat.find("\r\nA01_4 B01_1 16.404 0.00 0.000 "), std::string::npos) << dat;
  EXPECT_EQ(dat.find("B01_0"), std::string::npos);
  const std::string mak = compassMakText(survey.survey, "cave.dat");
  EXPECT_TRUE(holdsInOrder(
      mak,
      {"/ Compass project exported by KOrbi Link: one cave", "/ Not joined to the cave's fix: C01",
       "#cave.dat,\r\n A01_0[M,0.00,0.00,7.00],\r\n C01_0[M,0.00,0.00,9.00],"
       "\r\n A01_4;\r\n"}));
}

TEST(CaveSurvey, AFixGivenOrAtItsStationsOwnHeight) {
  Fixture f;
  fixStation(f.cave, {"B01", 2}, Position{100, 200, -3});
  tieStations(f.cave, {"B01", 1}, {"C01", 0});
  CaveSurvey survey = caveSurveyOf(f.cave, f.known);
  EXPECT_FALSE(survey.defaultFix);
  EXPECT_TRUE(survey.unconnected.empty());
  ASSERT_EQ(survey.survey.fixes.size(), 1u);
  EXPECT_EQ(survey.survey.fixes[0].station, (SurveyStation{1, 2}));
  EXPECT_NE(survexText(survey.survey).find("*fix B01.2 reference 100.00 200.00 -3.00\n"),
            std::string::npos);

  fixStation(f.cave, {"b01", 2}, std::nullopt);
  survey = caveSurveyOf(f.cave, f.known);
  EXPECT_DOUBLE_EQ(survey.fix->at.east, 0);
  EXPECT_DOUBLE_EQ(survey.fix->at.up, 7);  // B01's water level 10 minus its depth 3
}

// Numbers typed with more decimals than the files usually show are shown and written with all of
// them: cave show, every file, and the geometry the readers compute from the files.
TEST(CaveSurvey, NumbersAreSaidWithTheDecimalsTheyWereGiven) {
  Fixture f;
  changeDetails(f.cave, "A01", {100.437, -3.43637, std::nullopt});
  fixStation(f.cave, {"A01", 0}, Position{2500000.255, 1200000.5, 96.437});
  const CaveSurvey survey = caveSurveyOf(f.cave, f.known);
  EXPECT_TRUE(holdsInOrder(caveShowText(f.cave, survey),
                           {"Fix: A01.0 at east 2500000.255, north 1200000.50, altitude 96.437\n",
                            "\nA01 ", "100.437 m     -3.43637  "}));
  EXPECT_TRUE(holdsInOrder(survexText(survey.survey),
                           {"*fix A01.0 reference 2500000.255 1200000.50 96.437\n",
                            "*calibrate declination 3.43637 ; the declination, -3.43637 degrees "
                            "east\n",
                            "*calibrate depth -100.437\n"}));
  EXPECT_NE(therionText(survey.survey).find("    declination -3.43637 degrees\n"),
            std::string::npos);
  EXPECT_NE(csvText(survey.survey).find(",Ana,-3.43637,100.437\r\n"), std::string::npos);
  EXPECT_NE(compassDatText(survey.survey).find("DECLINATION: -3.43637  "), std::string::npos);
  const double turn = -3.43637 * std::numbers::pi / 180;
  EXPECT_NEAR(survey.survey.sections[0].legs[0].vector.east, 5 * std::cos(turn), 1e-12);
  const CaveSection& a01 = f.cave.sections[0];
  EXPECT_EQ(detailsText(a01.details),
            "water level 100.437 m, declination -3.43637 deg, team \"Ana\"");
}

// A plumbed leg reads a little deeper than its tape, by the tape's and the depth gauge's own
// noise, which the cave's error model gives (5 cm and 10 cm): within it the leg is a vertical leg
// and no fault; beyond it, flagged as before. Both are written plumbed.
TEST(CaveSurvey, APlumbedLegWithinTheErrorModelsNoiseIsNoFault) {
  Cave cave{"Shaft", {}, {}, std::nullopt};
  SectionsByBlock known;
  addTransfer(cave, known,
              transferOf({sectionOf("P01", {2021, 6, 1, 10, 0, 0},
                                    {leg(1.87, 0, 3.00, 4.88), leg(2.00, 0, 4.88, 7.03),
                                     leg(2.00, 0, 7.03, 9.19), leg(5, 90, 9.19, 9.19)})}),
              {});
  const CaveSurvey survey = caveSurveyOf(cave, known);
  const ExportSection& shaft = survey.survey.sections[0];
  const std::vector<LegFlag> flags = legFlagsOf(shaft);
  EXPECT_TRUE(flags[0].reasons.empty());
  EXPECT_TRUE(flags[1].reasons.empty());
  EXPECT_EQ(joinedReasons(flags[2]), "depth change 2.16 m exceeds length 2.00 m");
  for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(shaft.legs[k].vertical) << k;
  const std::string survex = survexText(survey.survey);
  EXPECT_TRUE(holdsInOrder(survex, {"\n0 1 1.88 - down ; ", "\n1 2 2.15 - down ; ",
                                    "\n2 3 2.16 - down ; ", "flagged: depth change 2.16"}));
  EXPECT_EQ(survex.find("flagged: depth change 1.88"), std::string::npos);
  EXPECT_EQ(survex.find("flagged: depth change 2.15"), std::string::npos);
}

}  // namespace
}  // namespace korbi
