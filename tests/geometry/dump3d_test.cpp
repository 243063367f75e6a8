#include "geometry/dump3d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korbi {
namespace {

// What dump3d 1.4.4 printed for cavern's .3d of a fixed entrance, a loop of four legs, a surface
// leg, a splay and a passage cross-section.
constexpr std::string_view kPlan = R"(TITLE "w"
DATE "@1797705415"
DATE_NUMERIC 1797705415
CS EPSG:32630
VERSION 8
SEPARATOR '.'
--
MOVE 500000.00 6000000.00 100.00
LINE 500000.00 6000010.00 100.00 [cave.a] STYLE=NORMAL
LINE 500009.85 6000010.00 98.26 [cave.a] STYLE=NORMAL
LINE 500009.85 6000000.00 98.26 [cave.a] STYLE=NORMAL
LINE 500000.00 6000000.00 100.00 [cave.a] STYLE=NORMAL
ERROR_INFO #legs 4, len 40.00m, E 0.00 H 0.00 V 0.00
MOVE 500009.85 6000010.00 98.26
LINE 500010.71 6000014.91 98.70 [cave.a] STYLE=NORMAL SURFACE 2020.05.01
LINE 500011.06 6000016.87 98.70 [cave.a] STYLE=NORMAL SPLAY DUPLICATE 2020.05.01-2020.06.30
NODE 500011.06 6000016.87 98.70 [cave.a.5] UNDERGROUND
NODE 500010.71 6000014.91 98.70 [cave.a.4] SURFACE UNDERGROUND
NODE 500009.85 6000000.00 98.26 [cave.a.3] UNDERGROUND
NODE 500009.85 6000010.00 98.26 [cave.a.2] SURFACE UNDERGROUND
NODE 500000.00 6000010.00 100.00 [cave.a.1] UNDERGROUND
NODE 500000.00 6000000.00 100.00 [cave.a.0] UNDERGROUND ENTRANCE EXPORTED FIXED
XSECT 1.00 2.00 3.00 4.00 [cave.a.1]
XSECT_END
STOP
)";

// The same with --legs.
constexpr std::string_view kLegs = R"(TITLE "w"
DATE "@1797705415"
DATE_NUMERIC 1797705415
CS EPSG:32630
VERSION 8
SEPARATOR '.'
--
LEG 500000.00 6000000.00 100.00 500000.00 6000010.00 100.00 [cave.a] STYLE=NORMAL
LEG 500000.00 6000010.00 100.00 500009.85 6000010.00 98.26 [cave.a] STYLE=NORMAL
LEG 500009.85 6000010.00 98.26 500009.85 6000000.00 98.26 [cave.a] STYLE=NORMAL
LEG 500009.85 6000000.00 98.26 500000.00 6000000.00 100.00 [cave.a] STYLE=NORMAL
LEG 500009.85 6000010.00 98.26 500010.71 6000014.91 98.70 [cave.a] STYLE=NORMAL SURFACE
LEG 500010.71 6000014.91 98.70 500011.06 6000016.87 98.70 [cave.a] STYLE=NORMAL SPLAY DUPLICATE
NODE 500000.00 6000000.00 100.00 [cave.a.0] UNDERGROUND ENTRANCE EXPORTED FIXED
STOP
)";

// extend's elevation of the loop: no coordinate system, the loop broken at its entrance, which
// appears at both ends.
constexpr std::string_view kExtended = R"(TITLE "w"
DATE "@1797705415"
DATE_NUMERIC 1797705415
VERSION 8
EXTENDED ELEVATION
SEPARATOR '.'
--
NODE 0.00 0.00 100.00 [cave.a.0] UNDERGROUND ENTRANCE EXPORTED FIXED
MOVE 0.00 0.00 100.00
LINE 9.85 0.00 98.26 [cave.a]
NODE 9.85 0.00 98.26 [cave.a.3] UNDERGROUND
MOVE 9.85 0.00 98.26
LINE 39.70 0.00 100.00 [cave.a]
NODE 39.70 0.00 100.00 [cave.a.0] UNDERGROUND ENTRANCE EXPORTED FIXED
STOP
)";

TEST(Dump3d, ReadsStationsLegsAndTheCoordinateSystem) {
  const CavernModel model = parseDump3d(kPlan);
  EXPECT_EQ(model.title, "w");
  EXPECT_EQ(model.coordinateSystem, "EPSG:32630");
  EXPECT_FALSE(model.extendedElevation);
  EXPECT_EQ(model.separator, '.');
  // One station for each NODE line. The XSECT line names cave.a.1 again and must not add a
  // seventh.
  ASSERT_EQ(model.stations.size(), 6u);

  const ModelStation* entrance = model.station("cave.a.0");
  ASSERT_NE(entrance, nullptr);
  // Compared without a tolerance, so the text must be read to the same double the compiler makes
  // of the literal.
  EXPECT_EQ(entrance->at, (ModelPoint{500000, 6000000, 100}));
  EXPECT_EQ(entrance->flags,
            kStationUnderground | kStationEntrance | kStationExported | kStationFixed);
  const ModelStation* onSurface = model.station("cave.a.2");
  ASSERT_NE(onSurface, nullptr);
  EXPECT_EQ(onSurface->at, (ModelPoint{500009.85, 6000010.00, 98.26}));
  EXPECT_EQ(onSurface->flags, kStationSurface | kStationUnderground);
  // cave.a is the survey the legs belong to, not a station: the lookup takes whole names, not
  // prefixes, and answers null for an unknown one.
  EXPECT_EQ(model.station("cave.a"), nullptr);
  EXPECT_EQ(model.station("cave.a.6"), nullptr);

  // The MOVE/LINE runs as legs, each from where the one before ended.
  ASSERT_EQ(model.legs.size(), 6u);
  EXPECT_EQ(model.legs[0].from, (ModelPoint{500000, 6000000, 100}));
  EXPECT_EQ(model.legs[0].to, (ModelPoint{500000, 6000010, 100}));
  // The fourth leg closes the loop at the entrance, exactly, since both ends come from the same
  // printed digits.
  EXPECT_EQ(model.legs[3].to, model.legs[0].from);
  // The second MOVE starts a new run. Without it this leg would begin where the loop closed, at
  // 500000, 6000000, 100.
  EXPECT_EQ(model.legs[4].from, (ModelPoint{500009.85, 6000010.00, 98.26}));
  EXPECT_EQ(model.legs[0].survey, "cave.a");
  // STYLE=NORMAL is accepted but sets no bit.
  EXPECT_EQ(model.legs[0].flags, 0u);
  EXPECT_EQ(model.legs[4].flags, kLegSurface);
  // The date range at the end of this line leaves no trace in the flags either.
  EXPECT_EQ(model.legs[5].flags, kLegSplay | kLegDuplicate);

  ASSERT_EQ(model.traverseErrors.size(), 1u);
  // The line reads "#legs 4, len 40.00m," so the comma and the unit have to come off before the
  // numbers are read.
  EXPECT_EQ(model.traverseErrors[0].legs, 4);
  EXPECT_DOUBLE_EQ(model.traverseErrors[0].length, 40);

  // --legs gives the same legs.
  const CavernModel legs = parseDump3d(kLegs);
  ASSERT_EQ(legs.legs.size(), model.legs.size());
  // Compares by index, so both forms must also give the legs in the same order. Only ends and
  // flags are compared.
  for (std::size_t i = 0; i < legs.legs.size(); ++i) {
    EXPECT_EQ(legs.legs[i].from, model.legs[i].from) << i;
    EXPECT_EQ(legs.legs[i].to, model.legs[i].to) << i;
    EXPECT_EQ(legs.legs[i].flags, model.legs[i].flags) << i;
  }
}

TEST(Dump3d, ReadsAnExtendedElevationWithAStationAtTwoPlaces) {
  const CavernModel model = parseDump3d(kExtended);
  EXPECT_TRUE(model.extendedElevation);
  EXPECT_EQ(model.coordinateSystem, "");
  // Two of the three NODE lines carry the name cave.a.0, and they stay separate stations rather
  // than being merged or refused.
  ASSERT_EQ(model.stations.size(), 3u);
  EXPECT_EQ(model.stations[2].name, "cave.a.0");
  // With a name that occurs twice the lookup gives the first in file order, here the one at 0, 0,
  // 100. The second is reached only through the list.
  EXPECT_EQ(model.station("cave.a.0")->at, (ModelPoint{0, 0, 100}));
  EXPECT_EQ(model.stations[2].at, (ModelPoint{39.70, 0, 100}));
  ASSERT_EQ(model.legs.size(), 2u);
  EXPECT_EQ(model.legs[1].from, (ModelPoint{9.85, 0, 98.26}));
}

TEST(Dump3d, KeepsNamesAsTheyAreAndReadsCarriageReturns) {
  // The header and the item lines end in a carriage return and a newline, and no carriage return
  // may end up in the separator or be taken for a flag.
  const CavernModel model =
      parseDump3d("SEPARATOR ':'\r\n--\r\nNODE -1.50 2.00 -0.25 [a b]:[c] ANON WALL]\r\nSTOP\r\n");
  EXPECT_EQ(model.separator, ':');
  ASSERT_EQ(model.stations.size(), 1u);
  // A name ends at the line's last bracket.
  EXPECT_EQ(model.stations[0].name, "a b]:[c] ANON WALL");
  EXPECT_EQ(model.stations[0].at, (ModelPoint{-1.5, 2, -0.25}));
  // ANON and WALL stand before the last bracket, so they belong to the name and set no flags.
  EXPECT_EQ(model.stations[0].flags, 0u);
}

// Replaces line `number` (from 1) of the text.
std::string withLine(std::string_view text, std::size_t number, std::string_view line) {
  std::string out;
  std::size_t current = 1;
  std::size_t start = 0;
  while (start < text.size()) {
    // The text must end in a newline, as kPlan does. Without one, find would give npos, end + 1
    // would wrap to 0 and the copying would start over from the top.
    const std::size_t end = text.find('\n', start);
    // The replacement gets its own newline, so an empty one leaves a blank line and the lines
    // after it keep their numbers. A number past the last line returns the text unchanged.
    if (current == number)
      out += std::string(line) + "\n";
    else
      out += std::string(text.substr(start, end - start + 1));
    start = end + 1;
    ++current;
  }
  return out;
}

TEST(Dump3d, RefusesDamagedLinesWithTheirNumber) {
  const struct {
    // Both the line of kPlan to replace and the line the error must name.
    std::size_t line;
    // A std::string rather than a char pointer, because one row holds a NUL inside the name and a
    // pointer would end there.
    std::string text;
    // Also settles which complaint wins. A NODE with two numbers before its bracket is told that
    // something is not a number, while one with three numbers and no bracket is told that the name
    // is missing. Some rows, such as 1e5, nan and 0x10, are numbers that strtod would take.
    const char* reason;
  } damaged[] = {
      {1, "TITLE w", "double quotes"},
      {1, "TITLE \"w", "double quotes"},
      {4, "CS", "names no coordinate system"},
      {4, "CS ", "a space at the end"},
      {5, "VERSION eight", "is not a number"},
      {5, "VERSION 8 9", "more than one number"},
      {6, "SEPARATOR '..'", "one character"},
      {6, "SEPARATOR", "one character"},
      {7, "---", "unknown header line"},
      {7, "", "an empty line"},
      {8, "MOVE 500000.00 6000000.00", "the line ends too soon"},
      {8, "MOVE 500000.00 6000000.00 100.00 5", "three numbers"},
      {8, "MOVE 1e5 6000000.00 100.00", "is not a number"},
      {8, "MOVE nan 6000000.00 100.00", "is not a number"},
      {8, "MOVE inf 6000000.00 100.00", "is not a number"},
      {8, "MOVE 0x10 0 0", "is not a number"},
      {8, "MOVE 1.0.0 0 0", "is not a number"},
      {8, "MOVE  1 2 3", "two spaces"},
      {8, "move 1 2 3", "unknown item"},
      {9, "LINE 500000.00 6000010.00 100.00 cave.a STYLE=NORMAL", "in brackets is missing"},
      {9, "LINE 500000.00 6000010.00 100.00 [cave.a STYLE=NORMAL", "\"]\" is missing"},
      {9, "LINE 500000.00 6000010.00 100.00 [cave.a]STYLE=NORMAL", "no space after the name"},
      {9, "LINE 500000.00 6000010.00 100.00 [cave.a] STYLE=NORMAL BENT", "unknown leg flag"},
      {9, "LINE 500000.00 6000010.00 100.00 [cave.a] 2020.5.1", "unknown leg flag"},
      {9, "LINE 500000.00 6000010.00 100.00 [cave.a] STYLE=", "unknown leg flag"},
      {13, "ERROR_INFO #legs four, len 40.00m, E 0.00 H 0.00 V 0.00", "is not a number"},
      {13, "ERROR_INFO #legs 4.5, len 40.00m, E 0.00 H 0.00 V 0.00", "whole"},
      {13, "ERROR_INFO #legs 4, len 40.00, E 0.00 H 0.00 V 0.00", "as dump3d writes it"},
      {13, "ERROR_INFO #legs 4, len 40.00m, E 0.00 H 0.00", "the line ends too soon"},
      {13, "ERROR_INFO #legs 4, len 40.00m, E 0.00 H 0.00 V 0.00 W 1", "more than ERROR_INFO"},
      {17, "NODE 500011.06 6000016.87 98.70 [] UNDERGROUND", "without a name"},
      {17, "NODE 500011.06 6000016.87 98.70 [cave.a.5] UNDERGROUND DEEP", "unknown station flag"},
      {17, "NODE 500011.06 6000016.87 [cave.a.5] UNDERGROUND", "is not a number"},
      {17, "NODE 500011.06 6000016.87 98.70", "name in brackets is missing"},
      {17, std::string("NODE 1 2 3 [a\0b]", 17), "NUL"},
      {23, "XSECT 1.00 2.00 3.00 [cave.a.1]", "is not a number"},
      {24, "XSECT_END 1", "stands alone"},
      {25, "STOP 1", "stands alone"},
  };
  for (const auto& [line, text, reason] : damaged) {
    SCOPED_TRACE(std::to_string(line) + ": " + text);
    try {
      parseDump3d(withLine(kPlan, line, text));
      ADD_FAILURE() << "accepted";
    } catch (const Dump3dError& error) {
      // The error must name the damaged line itself, not a later one where the damage has its
      // effect.
      EXPECT_EQ(error.line(), line);
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
      // The message repeats the number that line() gives, so text and accessor cannot drift apart.
      EXPECT_TRUE(std::string(error.what()).starts_with("line " + std::to_string(line) + ": "));
    }
  }
}

TEST(Dump3d, RefusesADumpThatIsCutOrOutOfOrder) {
  const struct {
    std::string text;
    // For a text that stops early this is the line where STOP was due: 24 whole lines give 25, and
    // an empty text gives 1. The last two rows show that the "--" line changes what is allowed,
    // since NODE is unknown before it and TITLE after it.
    std::size_t line;
    const char* reason;
  } refused[] = {
      {"", 1, "ends before STOP"},
      {std::string(kPlan.substr(0, kPlan.find("STOP"))), 25, "ends before STOP"},
      {std::string(kPlan) + "NODE 1 2 3 [a]\n", 26, "text after STOP"},
      {"--\nLINE 1 2 3 [a]\nSTOP\n", 2, "no MOVE before it"},
      {"NODE 1 2 3 [a]\n--\nSTOP\n", 1, "unknown header line"},
      {"--\nTITLE \"w\"\nSTOP\n", 2, "unknown item"},
  };
  for (const auto& [text, line, reason] : refused) {
    SCOPED_TRACE(text);
    try {
      parseDump3d(text);
      ADD_FAILURE() << "accepted";
    } catch (const Dump3dError& error) {
      EXPECT_EQ(error.line(), line) << error.what();
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

// Every cut of the dump and every byte of it changed: refused or read, never more.
TEST(Dump3d, SurvivesEveryCutAndEveryChangedByte) {
  const std::string good(kPlan);
  // The full text is left out. Nothing is expected of the result, because a cut may still read,
  // for instance one that loses only the last newline. Any exception other than Dump3dError fails
  // the test.
  for (std::size_t length = 0; length < good.size(); ++length) {
    try {
      parseDump3d(std::string_view(good).substr(0, length));
    } catch (const Dump3dError&) {
    }
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Mostly characters that carry meaning in the format, plus a NUL and a byte outside ASCII.
    // Where the byte is already the one in place, the dump stays as it was and is read normally.
    for (const char byte : {'\0', '\n', ' ', ']', '[', '-', '9', '\xff'}) {
      std::string changed = good;
      changed[at] = byte;
      try {
        const CavernModel model = parseDump3d(changed);
        // A changed dump that is still accepted must give a usable model, in which each station
        // can be looked up by its name. Names are compared rather than addresses because the
        // lookup gives the first of two stations with one name.
        for (const ModelStation& station : model.stations)
          EXPECT_EQ(model.station(station.name)->name, station.name);
      } catch (const Dump3dError& error) {
        EXPECT_GE(error.line(), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace korbi
