/*
 * Builds small section lists in memory and compares the Compass export with the exact text
 * expected, first as strings and then as files on disk. shotOf, sectionOf and listOf supply the
 * input. compassDatText gives the survey data and compassMakText the project that names the data
 * file and places its first station; the last test checks that exportCaveFormat writes these same
 * two texts side by side. Survey names get a test of their own, since station names are built from
 * them.
 */
#include "compassexport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileio.h"

namespace korbi {
namespace {
namespace fs = std::filesystem;

// Headings are in tenths of a degree, lengths and depths in metres. One heading serves for both
// ends of the shot, so these tests cannot tell which end the export reads.
Shot shotOf(TypeShot type, double length, std::int64_t headingOut, double depthIn,
            double depthOut) {
  Shot s;
  s.typeShot = type;
  s.length = length;
  s.headingIn = headingOut;
  s.headingOut = headingOut;
  s.depthIn = depthIn;
  s.depthOut = depthOut;
  return s;
}

std::shared_ptr<const Section> sectionOf(std::string name, std::vector<Shot> shots) {
  auto s = std::make_shared<Section>();
  s->name = std::move(name);
  s->shots = std::move(shots);
  // The fixed date shows the order in the header: month, day, year, so 4 August 2019 becomes "8 4
  // 2019".
  s->date = LocalDateTime{2019, 8, 4, 9, 5, 0};
  return s;
}

SectionList listOf(std::vector<std::shared_ptr<const Section>> sections) {
  SectionList list;
  list.sections = std::move(sections);
  return list;
}

// In the first row 12.34 m / 0.3048 gives 40.49 feet, heading 902 gives 90.20 degrees, and going 3
// m deeper gives -asin(3 / 12.34) = -14.07. The second row shows that a negative length loses its
// sign and that heading -10 wraps to 359.00. In the third the depth changes by 2.5 m over a length
// of 1 m, which has no arcsine, so the inclination becomes 90 and the comment says why. A section
// without shots still gets a full header and its form feed.
TEST(CompassDatText, OneTripPerSectionInFeetAndDegrees) {
  const SectionList list = listOf({
      sectionOf("A01",
                {shotOf(TypeShot::STD, 12.34, 902, 2.0, 5.0),
                 shotOf(TypeShot::CSA, -3.5, -10, 5.0, 5.5),
                 shotOf(TypeShot::STD, 1.0, 3599, 5.5, 3.0), shotOf(TypeShot::EOC, 0, 0, 0, 0)}),
      sectionOf("\xc3\xa9 ", {}),
  });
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
            "A01_0 A01_1 40.49 90.20 -14.07 -9.90 -9.90 -9.90 -9.90 STD depth 2.00 m to 5.00 m\r\n"
            "A01_1 A01_2 11.48 359.00 -8.21 -9.90 -9.90 -9.90 -9.90 CSA depth 5.00 m to 5.50 m\r\n"
            "A01_2 A01_3 3.28 359.90 90.00 -9.90 -9.90 -9.90 -9.90 STD depth 5.50 m to 3.00 m; "
            "inclination set vertical: depth change exceeds length; flagged: depth change 2.50 m "
            "exceeds length 1.00 m\r\n"
            "A01_3 A01_4 0.00 0.00 0.00 -9.90 -9.90 -9.90 -9.90 EOC depth 0.00 m to 0.00 m\r\n"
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
  // The first station lies at the depth where the first shot starts, written as a negative height:
  // 2.0 m deep gives -2.00. An empty list has no station to place, so the file name is closed with
  // ";" at once.
  EXPECT_EQ(compassMakText(list, "cave.dat"), "#cave.dat,\r\n A01_0[m,0.0,0.0,-2.00];\r\n");
  EXPECT_EQ(compassMakText(listOf({}), "cave.dat"), "#cave.dat;\r\n");
}

TEST(CompassDatText, TripDetailsInTheHeaderAndTheProject) {
  const SectionList list = listOf({sectionOf("A01", {shotOf(TypeShot::STD, 4.0, 900, 2.0, 3.0)})});
  ExportDetails details;
  details.cave = "Cueva \xc3\xa1";
  details.team = "Ann Lee, Bo Kim";
  details.declination = 10;
  details.waterLevel = 5;
  const std::string header =
      "Cueva \\xC3\\xA1\r\n"
      "SURVEY NAME: A01\r\n"
      "SURVEY DATE: 8 4 2019  COMMENT:Section A01, SURVEY_IN, recorded 2019-08-04 09:05\r\n"
      "SURVEY TEAM:\r\n"
      "Ann Lee, Bo Kim\r\n"
      "DECLINATION: 10.00  FORMAT: DMMDLRUDLADN  CORRECTIONS: 0.00 0.00 0.00\r\n";
  EXPECT_EQ(compassDatText(list, details).substr(0, header.size()), header);
  // The station's height is the water level minus the depth: 5 - 2.0 = 3.00.
  EXPECT_EQ(compassMakText(list, "c.dat", details), "#c.dat,\r\n A01_0[m,0.0,0.0,3.00];\r\n");
}

// A station is the survey name, "_" and a number up to the count of shots, and all of it must fit
// in 12 characters. With 99 shots the number takes two digits, which leaves 12 - 1 - 2 = 9 for the
// name; with 100 shots it leaves 8. A number added against duplicates comes out of the same room,
// hence "abcdefg_2". Names that differ only in case count as duplicates, so "A01" after "a01"
// becomes "A01_2".
TEST(CompassSurveyNames, FitTwelveCharactersWithTheLargestStationAndStayUnique) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::size_t shots;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"short names kept, case too", {"a01", "A01", "B/1"}, 3, {"a01", "A01_2", "B_1"}},
      {"long names cut to leave room for \"_\" and two digits",
       {"abcdefghijklmn", "abcdefghijklmn", "abcdefghiXYZ"},
       99,
       {"abcdefghi", "abcdefg_2", "abcdefg_3"}},
      {"three digits", {"abcdefghijklmn"}, 100, {"abcdefgh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::shared_ptr<const Section>> sections;
    for (const std::string& name : c.names) {
      sections.push_back(sectionOf(
          name, std::vector<Shot>(c.shots, shotOf(TypeShot::STD, 1, 0, 1, 1))));
    }
    const std::vector<std::string> names = compassSurveyNames(listOf(sections));
    EXPECT_EQ(names, c.expected);
    for (const std::string& name : names) {
      // The last station has the highest number, equal to the count of shots, so it is the longest
      // one to check.
      EXPECT_LE(compassStation(name, c.shots).size(), 12u);
    }
  }
}

TEST(ExportCaveFormat, CompassWritesTheDatAndItsProject) {
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("compassexport_test_" + std::to_string(::getpid()));
  // The folder is removed and not made again here, so the export has to create it. The process id
  // in its name keeps parallel runs apart.
  fs::remove_all(dir);
  const SectionList list = listOf({sectionOf("S01", {shotOf(TypeShot::STD, 1.0, 0, 2.0, 5.0)})});
  EXPECT_EQ(caveFormatNamed("DAT"), CaveFormat::Compass);
  EXPECT_EQ(caveExportPathFor(CaveFormat::Compass, "cave"), "cave.dat");
  EXPECT_TRUE(exportCaveFormat(list, CaveFormat::Compass, dir / "cave.dat").empty());
  EXPECT_EQ(readWholeFile(dir / "cave.dat"), compassDatText(list));
  // The project names the data file without its folder, so the pair can be moved together.
  EXPECT_EQ(readWholeFile(dir / "cave.mak"), compassMakText(list, "cave.dat"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korbi
