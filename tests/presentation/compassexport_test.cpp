/*
 * Checks the Compass export, which turns a section list into a .dat file with one trip per section
 * and a .mak project that names that file and fixes first stations. Compass legs carry length,
 * bearing and inclination instead of depths, so the expected numbers show how an angle is worked
 * out from the depth change. Further tests cover the limits on field lengths, characters, file
 * names and station names. The last one writes the pair through exportCaveFormat and compares it
 * with the text functions.
 */
#include "presentation/compassexport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "presentation/caveexport.h"
#include "support/shots.h"

namespace korbi {
namespace {
namespace fs = std::filesystem;
using testing::shotOf;

// No direction is set, so the expected trips show the default of Section, SURVEY_IN.
std::shared_ptr<const Section> sectionOf(std::string name, std::vector<Shot> shots) {
  auto s = std::make_shared<Section>();
  s->name = std::move(name);
  s->shots = std::move(shots);
  s->date = LocalDateTime{2019, 8, 4, 9, 5, 0};
  return s;
}

SectionList listOf(std::vector<std::shared_ptr<const Section>> sections) {
  SectionList list;
  list.sections = std::move(sections);
  return list;
}

TEST(CompassDatText, OneTripPerSectionInFeetAndDegrees) {
  // Lengths are divided by 0.3048 to give feet, and the inclination is the arcsine of the rise
  // over the length: 12.34 m gives 40.486, and (2.0 - 5.0) / 12.34 gives -14.070 degrees. The
  // third leg rises 2.5 m on 1.0 m of line, so the depth change replaces the length and the leg
  // points straight up. The fourth drops exactly its length of 2.0 m, which is vertical but not
  // flagged.
  const SectionList list = listOf({
      sectionOf(
          "A01",
          {shotOf(TypeShot::STD, 12.34, 902, 2.0, 5.0), shotOf(TypeShot::CSA, -3.5, -10, 5.0, 5.5),
           shotOf(TypeShot::STD, 1.0, 3599, 5.5, 3.0), shotOf(TypeShot::STD, 2.0, 10, 3.0, 5.0),
           shotOf(TypeShot::EOC, 0, 0, 0, 0)}),
      sectionOf("\xc3\xa9 ", {}),
  });
  // A form feed closes a trip, also the one without shots, which otherwise consists of its
  // headings.
  EXPECT_EQ(compassDatText(list),
            "Unnamed cave\r\n"
            "SURVEY NAME: A01\r\n"
            "SURVEY DATE: 8 4 2019  COMMENT:Section A01, SURVEY_IN, recorded 2019-08-04 09:05\r\n"
            "SURVEY TEAM:\r\n"
            "\r\n"
            "DECLINATION: 0.00  FORMAT: DMMDLRUDLADN  CORRECTIONS: 0.00 0.00 0.00\r\n"
            "\r\n"
            "FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT FLAGS COMMENTS\r\n"
            "\r\n"
            "A01_0 A01_1 40.486 90.20 -14.070 -9.90 -9.90 -9.90 -9.90 STD depth 2.00 to 5.00 m\r\n"
            "A01_1 A01_2 11.483 359.00 -8.213 -9.90 -9.90 -9.90 -9.90 CSA depth 5.00 to 5.50 m\r\n"
            // Vertical legs, steeper than long or as steep, carry no bearing.
            "A01_2 A01_3 8.202 0.00 90.000 -9.90 -9.90 -9.90 -9.90 STD tape 1.00 m; flagged: "
            "depth change 2.50 m exceeds length 1.00 m\r\n"
            "A01_3 A01_4 6.562 0.00 -90.000 -9.90 -9.90 -9.90 -9.90 STD depth 3.00 to 5.00 m\r\n"
            "\f\r\n"
            "Unnamed cave\r\n"
            "SURVEY NAME: __X\r\n"
            "SURVEY DATE: 8 4 2019  COMMENT:Section \\xC3\\xA9 , SURVEY_IN, recorded 2019-08-04 "
            "09:05, no shots\r\n"
            "SURVEY TEAM:\r\n"
            "\r\n"
            "DECLINATION: 0.00  FORMAT: DMMDLRUDLADN  CORRECTIONS: 0.00 0.00 0.00\r\n"
            "\r\n"
            "FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT FLAGS COMMENTS\r\n"
            "\r\n"
            "\f\r\n");
  const std::string rule = "/ " + std::string(kHeightRule) + "\r\n";
  // Only A01 is fixed, because the second section has no shots and so no station. The height is
  // the water level minus the first depth, 0 - 2.00, and stays in metres although the .dat lengths
  // are in feet.
  EXPECT_EQ(compassMakText(list, "cave.dat"),
            "/ Compass project exported by KOrbi Link: each section is fixed at its first "
            "station, in metres.\r\n" +
                rule + "#cave.dat,\r\n A01_0[M,0.00,0.00,-2.00];\r\n");
  // The last item of the file entry takes the semicolon. With no station to list, that is the file
  // name itself.
  const std::string empty = compassMakText(listOf({}), "cave.dat");
  EXPECT_EQ(empty.substr(empty.find('#')), "#cave.dat;\r\n");
}

// Every field within the format's length, every byte printable ASCII (or the line ends and the
// form feed), the full texts left to the .svx and .th.
TEST(CompassDatText, FieldsKeepTheFormatsLengthsAndAscii) {
  // A 12.5 m drop on 1 m of line and headings 180 degrees apart give two reasons, enough to
  // overrun the leg's comment.
  Shot flagged = shotOf(TypeShot::STD, 1.0, 0, 100.0, 112.5);
  flagged.headingIn = 1800;
  const SectionList list = listOf({sectionOf("A01", {flagged})});
  ExportDetails details;
  details.cave =
      "Sistema Zo\u00EB \u00D1and\u00FA, the long flooded passage beyond the second "
      "sump and its upstream sumps";
  details.team =
      "Zo\u00EB M\u00FCller-L\u00FCdenscheidt; Ana Kim; Jean-Fran\u00E7ois Ga\u00EBtan "
      "de la Tour; \u0141ukasz Wr\u00F3blewski, S\u00F8ren \u00C6r\u00F8, \u65E5";
  details.declination = 10;
  details.waterLevel = 5;
  const std::string dat = compassDatText(list, details);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < dat.size();) {
    const std::size_t end = dat.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(dat.substr(at, end - at));
    at = end + 2;
  }
  // One trip with one leg makes exactly these lines, which the fixed indexes below rely on: 0
  // cave, 4 team, 5 declination, 9 leg and 10 the form feed.
  ASSERT_EQ(lines.size(), 11u);
  // Accents are removed first and the name is then cut at 80 characters, without dots to mark the
  // cut.
  EXPECT_EQ(lines[0],
            "Sistema Zoe Nandu, the long flooded passage beyond the second sump and its upstr");
  // A letter may become two, as in AEro, and one without a Latin counterpart becomes a question
  // mark. This line runs to 99 characters, so the limit of 80 does not apply to it.
  EXPECT_EQ(lines[4],
            "Zoe Muller-Ludenscheidt, Ana Kim, Jean-Francois Gaetan de la Tour, Lukasz "
            "Wroblewski, Soren AEro, ?");
  EXPECT_EQ(lines[5].substr(0, 19), "DECLINATION: 10.00 ");
  EXPECT_EQ(lines[9],
            "A01_0 A01_1 41.010 0.00 -90.000 -9.90 -9.90 -9.90 -9.90 STD tape 1.00 m; flagged: "
            "depth change 12.50 m exceeds length 1.00 m; heading...");
  // The three dots count towards the limit: text and dots together fill exactly 80 characters.
  EXPECT_EQ(lines[9].size() - lines[9].find("STD tape"), 80u);
  EXPECT_LE(lines[2].size() - lines[2].find("COMMENT:") - 8, 80u);
  for (const char c : dat) {
    EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\f') << int(c);
  }
  // The water level enters the fix here: 5 - 100.0 = -95.00.
  const std::string mak = compassMakText(list, "c.dat", details);
  EXPECT_EQ(mak.substr(mak.find('#')), "#c.dat,\r\n A01_0[M,0.00,0.00,-95.00];\r\n");
}

TEST(CompassFileName, TheProjectNamesOnlyWhatItsSyntaxCarries) {
  // The folder holds a comma and brackets and still passes, because the project refers to the .dat
  // by its bare file name.
  for (const char* name : {"trip.dat", "my trip 2.dat", "a-b_c.d.dat"}) {
    EXPECT_EQ(compassFileNameProblem(std::string("/some,folder[1]/") + name), std::nullopt) << name;
  }
  // Non-ASCII letters and control characters are refused too, with the same message as the
  // separators.
  for (const char* name :
       {"trip,1.dat", "a;b.dat", "[x].dat", "x].dat", "#1.dat", "Zo\u00EB.dat", "tab\t.dat"}) {
    const std::optional<std::string> problem = compassFileNameProblem(name);
    ASSERT_TRUE(problem.has_value()) << name;
    EXPECT_NE(problem->find("may not hold , ; [ ] #"), std::string::npos) << *problem;
  }
}

// A station is the survey name, an underscore and a number, 12 characters at most. With 99 legs
// the largest number has two digits, which leaves 12 - 1 - 2 = 9 for the name; with 100 legs it
// leaves 8. Cutting can make names equal, so the second is cut further to fit its suffix: seven
// letters and _2 are again nine characters.
TEST(CompassSurveyNames, FitTwelveCharactersWithTheLargestStationAndStayUnique) {
  struct Case {
    const char* label;
    std::vector<std::string> surveys;
    std::size_t legs;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"short names kept, case too", {"a01", "A01_2", "B_1"}, 3, {"a01", "A01_2", "B_1"}},
      {"long names cut to leave room for \"_\" and two digits",
       {"abcdefghijklmn", "abcdefghijklmn_2", "abcdefghiXYZ"},
       99,
       {"abcdefghi", "abcdefg_2", "abcdefg_3"}},
      {"three digits", {"abcdefghijklmn"}, 100, {"abcdefgh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExportSurvey survey;
    for (const std::string& name : c.surveys) {
      // Each shot here makes a leg, so the last station has the number c.legs, the longest one
      // tested below.
      survey.sections.push_back(exportSectionOf(
          name, sectionOf(name, std::vector<Shot>(c.legs, shotOf(TypeShot::STD, 1, 0, 1, 1))), {}));
    }
    const std::vector<std::string> names = compassSurveyNames(survey);
    EXPECT_EQ(names, c.expected);
    for (const std::string& name : names) {
      EXPECT_LE(compassStation(name, c.legs).size(), 12u);
    }
  }
}

TEST(ExportCaveFormat, CompassWritesTheDatAndItsProject) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("compassexport_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const SectionList list = listOf({sectionOf("S01", {shotOf(TypeShot::STD, 1.0, 0, 2.0, 5.0)})});
  EXPECT_EQ(caveFormatNamed("DAT"), CaveFormat::Compass);
  EXPECT_EQ(caveExportPathFor(CaveFormat::Compass, "cave"), "cave.dat");
  exportCaveFormat(list, CaveFormat::Compass, dir / "cave.dat");
  EXPECT_EQ(readWholeFile(dir / "cave.dat"), compassDatText(list));
  // The project lies beside the .dat and names it without its folder, so the pair can be moved
  // together.
  EXPECT_EQ(readWholeFile(dir / "cave.mak"), compassMakText(list, "cave.dat"));
  // A name the project cannot carry writes neither file.
  EXPECT_THROW(exportCaveFormat(list, CaveFormat::Compass, dir / "trip,1.dat"), FileError);
  EXPECT_FALSE(fs::exists(dir / "trip,1.dat"));
  EXPECT_FALSE(fs::exists(dir / "trip,1.mak"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korbi
