/*
 * Checks how a list of recorded sections becomes Survex, Therion and CSV text, and how that text
 * reaches a file. The tests build sections in memory, render them with survexText, therionText or
 * csvText, and compare the whole text or a telling fragment. One deliberately difficult list feeds
 * both the Survex and the Therion tests, so the two formats answer for the same legs. The last
 * test compares written files with what the text functions return, so it proves the writing and
 * leaves the content to the tests before it.
 */
#include "presentation/caveexport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "support/shots.h"

namespace korbi {
namespace {
namespace fs = std::filesystem;

// A shot whose heading in is 0.3 degrees off its heading out and whose pitches are not level, so
// the files show which readings their legs take and which only their comments carry.
Shot recordedShotOf(TypeShot type, double length, std::int64_t headingOut, double depthIn,
                    double depthOut) {
  Shot shot = testing::shotOf(type, length, headingOut, depthIn, depthOut);
  // Headings and pitches count tenths of a degree: a headingOut of 902 appears as 90.2 and gives a
  // headingIn of 899, shown as 89.9. Nothing wraps here, so a headingOut of 0 gives -3, and the
  // expected comments show -0.3.
  shot.headingIn = headingOut - 3;
  shot.pitchIn = -23;
  shot.pitchOut = -21;
  return shot;
}

std::shared_ptr<const Section> sectionOf(std::string name, std::vector<Shot> shots,
                                         SurveyDirection direction = SurveyDirection::SURVEY_IN) {
  auto s = std::make_shared<Section>();
  s->name = std::move(name);
  s->shots = std::move(shots);
  s->direction = direction;
  // Month, day, hour and minute have one digit each, so a missing leading zero shows up in the
  // expected 2019-08-04 09:05.
  s->date = LocalDateTime{2019, 8, 4, 9, 5, 0};
  return s;
}

SectionList listOf(std::vector<std::shared_ptr<const Section>> sections) {
  SectionList list;
  list.sections = std::move(sections);
  return list;
}

std::string readFile(const fs::path& path) {
  // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
  // empty string, so the comparison in the test fails instead of this helper.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names are made in list order. A space becomes X and other characters outside letters, digits and
// underscore become an underscore, one per byte, so the two bytes of an accented letter give two.
// A name already taken, ignoring case, gets the first free number from 2: for A_2, A, A the third
// section finds both A and A_2 taken and becomes A_3.
TEST(SurveyNamesFor, KeepsSectionsOfOneNameApart) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"same name three times", {"S01", "S01", "S01"}, {"S01", "S01_2", "S01_3"}},
      {"letter case is no difference", {"ab1", "AB1"}, {"ab1", "AB1_2"}},
      {"space and other characters", {"a b", "a:b", "a-b", "(1)"}, {"aXb", "a_b", "a_b_2", "_1_"}},
      {"control and non-ASCII bytes", {std::string("a\0b", 3), "\x7f\xc3\xa9"}, {"a_b", "___"}},
      {"a name that looks like a suffix", {"A_2", "A", "A"}, {"A_2", "A", "A_3"}},
      {"empty name", {""}, {"_"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::shared_ptr<const Section>> sections;
    for (const std::string& name : c.names) sections.push_back(sectionOf(name, {}));
    EXPECT_EQ(surveyNamesFor(listOf(sections)), c.expected);
  }
}

// The extension is appended unless the path already ends in it, whatever the case. cave.th2 does
// not end in .th, so it gains one. Format names are those extensions without the dot, and an
// unknown or empty name gives nullopt rather than a default format.
TEST(CaveExport, PathsAndFormatNames) {
  EXPECT_EQ(caveExportPathFor(CaveFormat::Survex, "cave"), "cave.svx");
  EXPECT_EQ(caveExportPathFor(CaveFormat::Survex, "cave.SVX"), "cave.SVX");
  EXPECT_EQ(caveExportPathFor(CaveFormat::Therion, "cave.th2"), "cave.th2.th");
  EXPECT_EQ(caveExportPathFor(CaveFormat::Csv, "cave.Csv"), "cave.Csv");
  EXPECT_EQ(caveFormatNamed("SVX"), CaveFormat::Survex);
  EXPECT_EQ(caveFormatNamed("th"), CaveFormat::Therion);
  EXPECT_EQ(caveFormatNamed("csv"), CaveFormat::Csv);
  EXPECT_EQ(caveFormatNamed("xlsx"), std::nullopt);
  EXPECT_EQ(caveFormatNamed(""), std::nullopt);
}

// The header every file starts with, after its comment mark.
std::string header(const std::string& mark, int sections, const std::string& waterLevel) {
  // waterLevel arrives already formatted, because its decimals vary with the value given.
  // kHeightRule comes from the exporter, so rewording that sentence does not break the tests.
  return mark + " Survey exported by KOrbi Link: " + std::to_string(sections) +
         (sections == 1 ? " section" : " sections") +
         "; lengths and depths in metres, angles in degrees.\n" + mark + " " +
         std::string(kHeightRule) + "\n" + mark +
         " Each section is fixed at its first station; sections are not joined.\n" + mark +
         " The water surface lies " + waterLevel + " m above the datum.\n";
}

// Ordinary legs, a negative length, a leg steeper than its length between two ordinary ones,
// a heading just short of 360 and the closing EOC; then a section of the same name without shots.
SectionList awkwardList() {
  // The third shot is the hard one: 1.00 m of line cannot span a depth change from 5.5 to 8.5 m.
  // The shot before it and the shot after it are ordinary, so the output must switch its leg style
  // and then switch back. The closing EOC has no length and makes no leg, which leaves four legs
  // between stations 0 and 4.
  return listOf({
      sectionOf("A01",
                {recordedShotOf(TypeShot::STD, 12.34, 902, 2.0, 5.0),
                 recordedShotOf(TypeShot::CSA, -3.5, -10, 5.0, 5.5),
                 recordedShotOf(TypeShot::STD, 1.0, 0, 5.5, 8.5),
                 recordedShotOf(TypeShot::STD, 2.0, 3599, 8.5, 8.0),
                 recordedShotOf(TypeShot::EOC, 0, 0, 0, 0)},
                SurveyDirection::SURVEY_OUT),
      sectionOf("A01", {}),
  });
}

// A leg's compass is brought into 0 to 360 and its length is written positive: heading -10 becomes
// 359.0 and -3.5 m becomes 3.50. The readings that were changed follow in the comment, so nothing
// recorded is lost. The steep leg is written as a plumb of its 3.00 m depth change, without a
// bearing.
TEST(SurvexText, OneBlockPerSectionWithDivingAndVerticalLegs) {
  // The whole text is compared because order matters: units and calibration must stand before the
  // readings they apply to, and a new *data line must come before the first leg of another style.
  // The fix height is the water level minus the first depth, 0.00 - 2.00 = -2.00. The second
  // section is A01_2 as a block name but keeps A01 in its comment, and without shots it has no
  // station to fix.
  EXPECT_EQ(survexText(awkwardList()),
            header(";", 2, "0.00") +
                "\n"
                "*begin A01\n"
                "; Section A01, SURVEY_OUT, recorded 2019-08-04 09:05\n"
                "*date 2019.08.04\n"
                "*units tape depth metres\n"
                "; The instrument's depth grows downward, Survex's upward: each depth is "
                "written as its negative, and the water level is added.\n"
                "*calibrate depth 0\n"
                "*fix 0 reference 0.00 0.00 -2.00\n"
                "*data diving from to tape compass fromdepth todepth\n"
                "0 1 12.34 90.2 -2.00 -5.00 ; STD headingIn=89.9 pitchIn=-2.3 pitchOut=-2.1 "
                "marker=0\n"
                "1 2 3.50 359.0 -5.00 -5.50 ; CSA headingIn=-1.3 pitchIn=-2.3 pitchOut=-2.1 "
                "marker=0 headingOut=-1.0 length=-3.50\n"
                "*data normal from to tape compass clino\n"
                "2 3 3.00 - down ; STD headingIn=-0.3 pitchIn=-2.3 pitchOut=-2.1 marker=0 "
                "tape=1.00 headingOut=0.0 depthIn=5.50 depthOut=8.50 flagged: depth change "
                "3.00 m exceeds length 1.00 m\n"
                "*data diving from to tape compass fromdepth todepth\n"
                "3 4 2.00 359.9 -8.50 -8.00 ; STD headingIn=359.6 pitchIn=-2.3 pitchOut=-2.1 "
                "marker=0\n"
                "*end A01\n"
                "\n"
                "*begin A01_2\n"
                "; Section A01, SURVEY_IN, recorded 2019-08-04 09:05, no shots\n"
                "*date 2019.08.04\n"
                "*end A01_2\n");
}

TEST(TherionText, OneSurveyPerSectionWithTheSameLegsAndTheDetails) {
  ExportDetails details;
  // Double quotes would end the quoted title early, so they become apostrophes, and the line break
  // at the end is dropped.
  details.cave = "Blue \"Hole\"\n";
  // Semicolons and commas both separate people, the empty entry between two commas is skipped, and
  // runs of blanks and tabs shrink to one space. With three words a slash marks where the surname
  // begins, as in Jean Luc/Picard; two words need none.
  details.team = " Ann \t Lee; Bo \"B\" Kim,, Jean Luc Picard";
  details.declination = -1.5;
  details.waterLevel = 5;
  // Depths stay positive here because the calibrate line turns them over: Therion takes the zero
  // error from the reading and then multiplies by the scale, so the first depth gives (2 - 5) * -1
  // = 3, the same height as the fix. If one of the two lines changed alone, the stations would no
  // longer agree with their fixed point. The section without shots keeps its title but gets no
  // centreline, and so no date or team.
  EXPECT_EQ(therionText(awkwardList(), details),
            "encoding utf-8\n" + header("#", 2, "5.00") +
                "\n"
                "survey A01 -title \"Blue 'Hole'\"\n"
                "  # Section A01, SURVEY_OUT, recorded 2019-08-04 09:05\n"
                "  centreline\n"
                "    date 2019.08.04@09:05\n"
                "    team \"Ann Lee\"\n"
                "    team \"Bo 'B'/Kim\"\n"
                "    team \"Jean Luc/Picard\"\n"
                "    declination -1.5 degrees\n"
                "    units length depth metres\n"
                "    # The instrument's depth grows downward, Therion's upward.\n"
                "    calibrate depth 5 -1\n"
                "    fix 0 0.00 0.00 3.00\n"
                "    data diving from to length compass fromdepth todepth\n"
                "    0 1 12.34 90.2 2.00 5.00 # STD headingIn=89.9 pitchIn=-2.3 pitchOut=-2.1 "
                "marker=0\n"
                "    1 2 3.50 359.0 5.00 5.50 # CSA headingIn=-1.3 pitchIn=-2.3 pitchOut=-2.1 "
                "marker=0 headingOut=-1.0 length=-3.50\n"
                "    data normal from to length compass clino\n"
                "    2 3 3.00 - down # STD headingIn=-0.3 pitchIn=-2.3 pitchOut=-2.1 marker=0 "
                "tape=1.00 headingOut=0.0 depthIn=5.50 depthOut=8.50 flagged: depth change "
                "3.00 m exceeds length 1.00 m\n"
                "    data diving from to length compass fromdepth todepth\n"
                "    3 4 2.00 359.9 8.50 8.00 # STD headingIn=359.6 pitchIn=-2.3 pitchOut=-2.1 "
                "marker=0\n"
                "  endcentreline\n"
                "endsurvey\n"
                "\n"
                "survey A01_2 -title \"Blue 'Hole'\"\n"
                "  # Section A01, SURVEY_IN, recorded 2019-08-04 09:05, no shots\n"
                "endsurvey\n");
}

TEST(SurvexText, TheDetailsAsSurvexTakesThem) {
  ExportDetails details;
  details.cave = "Cueva Zo\u00EB";
  details.team = "Ann Lee; Zo\u00EB";
  // A declination and a water level with the decimals they were given.
  details.declination = 2.125;
  // Two decimals are the minimum and not a rounding: -1.255 keeps its third decimal in the header,
  // the calibration and the fix, while the other fix coordinates stay at 0.00.
  details.waterLevel = -1.255;
  const std::string survex = survexText(awkwardList(), details);
  EXPECT_NE(survex.find("lies -1.255 m above the datum.\n*title \"Cueva Zo\u00EB\"\n\n"
                        "*begin A01\n"),
            std::string::npos)
      << survex;
  // Survex subtracts a calibration from the reading, so both values appear with their sign
  // reversed. A declination of 2.125 degrees east is written as -2.125, and the water level of
  // -1.255 as 1.255. The first depth then gives -2.00 - 1.255 = -3.255, which must equal the
  // height on the fix line.
  EXPECT_NE(survex.find("*date 2019.08.04\n*team \"Ann Lee\"\n*team \"Zo\u00EB\"\n"
                        "*calibrate declination -2.125 ; the declination, 2.125 degrees east\n"
                        "*units tape depth metres\n"
                        "; The instrument's depth grows downward, Survex's upward: each depth is "
                        "written as its negative, and the water level is added.\n"
                        "*calibrate depth 1.255\n*fix 0 reference 0.00 0.00 -3.255\n"),
            std::string::npos)
      << survex;
  // A section without shots still names its team.
  EXPECT_NE(survex.find("no shots\n*date 2019.08.04\n*team \"Ann Lee\"\n*team \"Zo\u00EB\"\n"
                        "*end A01_2\n"),
            std::string::npos)
      << survex;
  // Details of their default values are no details.
  EXPECT_EQ(survexText(awkwardList(), ExportDetails{}), survexText(awkwardList()));
}

// Rows follow shots and not legs, so the EOC without length has a row with empty From and To,
// while the EOC of 1.5 m counts as a leg from 0 to 1. Readings are written as recorded: the
// heading of -0.3 is not wrapped here.
TEST(CsvText, OneRowPerShotNamingItsSurveyAndStations) {
  Shot shot = recordedShotOf(TypeShot::CSB, 7.25, 1234, 0.5, -1.25);
  shot.marker = 255;
  // The section in the middle has no shots and so no row, but it still counts in the numbering,
  // which is why C01 is section 3. The comma and quote in the first name force a quoted field with
  // the quote doubled, and turn into a__ in the Survey column.
  const SectionList list = listOf({
      sectionOf("a,\"", {shot, recordedShotOf(TypeShot::EOC, 0, 0, 0, 0)},
                SurveyDirection::SURVEY_OUT),
      sectionOf(" x ", {}),
      sectionOf("C01", {recordedShotOf(TypeShot::EOC, 1.5, 0, 0, 0)}),
  });
  const std::string header =
      "Section No.,Section,Date,Time,Direction,TypeShot,Length (m),Depth IN (m),Depth OUT (m),"
      "Heading IN (deg),Heading OUT (deg),Pitch IN (deg),Pitch OUT (deg),Marker,Flags,Survey,"
      "From,To";
  EXPECT_EQ(csvText(list),
            header +
                "\r\n"
                "1,\"a,\"\"\",2019-08-04,09:05,SURVEY_OUT,CSB,7.25,0.50,-1.25,123.1,123.4,"
                "-2.3,-2.1,255,,a__,0,1\r\n"
                "1,\"a,\"\"\",2019-08-04,09:05,SURVEY_OUT,EOC,0.00,0.00,0.00,-0.3,0.0,-2.3,"
                "-2.1,0,,a__,,\r\n"
                "3,C01,2019-08-04,09:05,SURVEY_IN,EOC,1.50,0.00,0.00,-0.3,0.0,-2.3,-2.1,0,,"
                "C01,0,1\r\n");
  // Giving details adds four columns at the end, so the earlier columns keep their places for a
  // reader that goes by position.
  ExportDetails details;
  details.cave = "Blue, Spring";
  details.team = " Ann \t Lee; Bo \"B\" Kim,,";
  details.declination = -1.5;
  details.waterLevel = 5;
  const std::string detailed = csvText(list, details);
  EXPECT_EQ(detailed.substr(0, detailed.find("\r\n")),
            header + ",Cave,Team,Declination (deg),Water level (m)");
  // The team stays one field as typed, with its separators and outer blanks, unlike the separate
  // team lines of the other formats. The tab is escaped and the quotes are doubled.
  EXPECT_NE(detailed.find(",a__,0,1,\"Blue, Spring\",\" Ann \\x09 Lee; Bo \"\"B\"\" Kim,,\",-1.5,"
                          "5.00\r\n"),
            std::string::npos)
      << detailed;
}

// Control bytes of a name the instrument sent, or of a typed text, are written \xHH as the other
// files write them: a NUL or an ESC reaches no spreadsheet, a line break splits no row.
TEST(CsvText, ControlBytesAreEscaped) {
  // The length of 9 is given because a plain literal would end at its NUL.
  const SectionList list = listOf(
      {sectionOf(std::string("A\0\x1B[2J\r\nB", 9), {recordedShotOf(TypeShot::STD, 2, 0, 1, 1)})});
  ExportDetails details;
  details.team = "Ann\tBo";
  const std::string csv = csvText(list, details);
  EXPECT_NE(csv.find("\r\n1,A\\x00\\x1B[2J\\x0D\\x0AB,2019-08-04,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",Ann\\x09Bo,"), std::string::npos) << csv;
  // The header row is cut off, which leaves one data row whose closing line break is the single
  // newline counted below.
  const std::string body = csv.substr(csv.find("\r\n") + 2);
  // Carriage returns and line feeds are let through here because the row itself ends with them.
  // The cast to unsigned keeps bytes above 0x7F, negative where char is signed, from counting as
  // control bytes.
  EXPECT_EQ(
      std::count_if(body.begin(), body.end(),
                    [](char c) {
                      return (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') ||
                             c == 0x7F;
                    }),
      0);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1);
}

// One shot breaks two rules, so the test shows that the reasons are joined with a semicolon in the
// same order in the three formats. Headings of 40 and 100 are 4.0 and 10.0 degrees, 6.0 apart; the
// 0.3 degrees of recordedShotOf raises no flag. The flagged leg of zero length is still written,
// since dropping it would lose station 1.
TEST(CaveExport, FlaggedLegsCarryTheirReasons) {
  Shot turned = recordedShotOf(TypeShot::STD, 0.0, 100, 2.0, 2.0);
  turned.headingIn = 40;
  const SectionList list =
      listOf({sectionOf("F01", {turned, recordedShotOf(TypeShot::EOC, 0, 0, 0, 0)})});
  const std::string reasons =
      "headings in 4.0\u00B0 and out 10.0\u00B0 differ by 6.0\u00B0; zero length";
  EXPECT_NE(survexText(list).find("0 1 0.00 10.0 -2.00 -2.00 ; STD headingIn=4.0 pitchIn=-2.3 "
                                  "pitchOut=-2.1 marker=0 flagged: " +
                                  reasons + "\n*end F01\n"),
            std::string::npos);
  EXPECT_NE(therionText(list).find("    0 1 0.00 10.0 2.00 2.00 # STD headingIn=4.0 pitchIn=-2.3 "
                                   "pitchOut=-2.1 marker=0 flagged: " +
                                   reasons + "\n"),
            std::string::npos);
  // The text starts at the marker 0 and runs into the next row, which pins the reasons to the
  // Flags column and shows that the row ends after station 1.
  EXPECT_NE(csvText(list).find(",0," + reasons + ",F01,0,1\r\n1,F01,"), std::string::npos);
}

TEST(ExportCaveFormat, WritesEachFormatAndReportsFailures) {
  // The process id keeps test runs at the same time out of each other's folder, and the removal
  // below clears what an earlier run with the same id left.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("caveexport_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const SectionList list =
      listOf({sectionOf("S01", {recordedShotOf(TypeShot::STD, 1.0, 0, 2.0, 5.0),
                                recordedShotOf(TypeShot::EOC, 0, 0, 0, 0)})});

  // Missing parent folders are created.
  const fs::path svx = dir / "new" / "cave.svx";
  // Neither dir nor its subfolder exists yet, so this call has to create both levels.
  exportCaveFormat(list, CaveFormat::Survex, svx);
  EXPECT_EQ(readFile(svx), survexText(list));
  exportCaveFormat(list, CaveFormat::Therion, dir / "c.th");
  EXPECT_EQ(readFile(dir / "c.th"), therionText(list));
  exportCaveFormat(list, CaveFormat::Csv, dir / "c.csv");
  EXPECT_EQ(readFile(dir / "c.csv"), csvText(list));

  // A target that is a folder fails for everyone, root included.
  fs::create_directories(dir / "folder.csv");
  EXPECT_THROW(exportCaveFormat(list, CaveFormat::Csv, dir / "folder.csv"), FileError);

  // A number no reader takes leaves the file as it was, and the failure names it.
  ExportDetails details;
  // 1e308 is still a finite double, so a check for infinity alone would let it pass.
  details.declination = 1e308;
  // The three formats aim at the same existing .svx file. It must still hold the Survex text
  // written earlier, without details, after each refused export.
  for (const CaveFormat format : {CaveFormat::Survex, CaveFormat::Therion, CaveFormat::Csv}) {
    try {
      exportCaveFormat(list, format, svx, details);
      // Reached when the export returns normally. An exception of another type is not caught here
      // and fails the test too.
      ADD_FAILURE() << "written";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(svx.string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(readFile(svx), survexText(list));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korbi
