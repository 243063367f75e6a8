/*
 * Checks the SVG drawing of a survey section at three levels: the text of single numbers, whole
 * documents, and the colour of the station circles. Number formatting is tested against a fixed
 * table and then by reading random doubles back. For whole documents, a leg list is parsed into a
 * section, rendered, and compared with a stored drawing byte for byte, so a change in the last
 * digit of one coordinate fails the test.
 */
#include "presentation/sectionsvg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace korbi {
namespace {

const std::string kSvgData = std::string(KORBI_TEST_DATA_DIR) + "/svg/";

std::string readFile(const std::string& path) {
  // A file that cannot be opened records a failure but does not stop the caller, which then gets
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A .shots fixture: one leg per line, "length depthIn depthOut headingOut" in hundredths of a
// metre and tenths of a degree, scaled as the transfer decoder scales them.
Section readShots(const std::string& path) {
  Section section;
  std::istringstream lines(readFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::int64_t length = 0, depthIn = 0, depthOut = 0, headingOut = 0;
    // Fields missing at the end of a line stay 0, and the leg is still added.
    fields >> length >> depthIn >> depthOut >> headingOut;
    Shot shot;
    // With "1005 200 300 900" the leg is 10.05 m long, from 2 m to 3 m deep. The heading stays in
    // tenths, 900 for 90 degrees.
    shot.length = static_cast<double>(length) / 100.0;
    shot.depthIn = static_cast<double>(depthIn) / 100.0;
    shot.depthOut = static_cast<double>(depthOut) / 100.0;
    shot.headingOut = headingOut;
    section.shots.push_back(shot);
  }
  return section;
}

TEST(FormatSvgNumber, WritesShortestRoundTripText) {
  // Plain notation runs from 0.000001 up to just below 1e21, and whole numbers there gain ".0";
  // outside that range an exponent is used.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {131.0, "131.0"},
      {94.5, "94.5"},
      {131.25, "131.25"},
      {0.1, "0.1"},
      {3.0, "3.0"},
      {-4.0, "-4.0"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {130.99999999999997, "130.99999999999997"},
      {217.68146013930598, "217.68146013930598"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {-0.00002, "-0.00002"},
      {1e-7, "1e-7"},
      {9.999999999999997e-7, "9.999999999999997e-7"},
      {9.999999999999999e20, "999999999999999900000.0"},
      {-2.5e-10, "-2.5e-10"},
      {2.4492935982947064e-16, "2.4492935982947064e-16"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000.0"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSvgNumber(c.value), c.text);
}

TEST(FormatSvgNumber, ReadsBackAsTheSameDouble) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double value;
    // Random bit patterns reach every magnitude, subnormals included, which a uniform range of
    // values would hardly do.
    std::memcpy(&value, &bits, sizeof value);
    if (std::isnan(value) || std::isinf(value)) continue;
    const std::string text = formatSvgNumber(value);
    const double back = std::strtod(text.c_str(), nullptr);
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

// Golden documents: the sections of the plan-map examples, a section without shots, a realistic
// passage (whose last bits depend on the order of every operation) and a leg steeper than its
// length. make_golden.py in the same folder derives the generated ones independently.
TEST(BuildSvg, MatchesGoldenDocumentsByteForByte) {
  for (const char* name :
       {"north_leg", "west_leg_descending", "no_shots", "cave_passage", "descent_too_steep"}) {
    SCOPED_TRACE(name);
    const std::string expected = readFile(kSvgData + name + ".svg");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sectionSvgText(readShots(kSvgData + name + ".shots")), expected);
  }
}

TEST(BuildSvg, FirstCircleIsYellowEvenWhereStationsCoincide) {
  MapSurvey display;
  // With three equal points, a colour picked by comparing coordinates with the first point would
  // turn every circle yellow.
  display.points = {{131.0, 131.0}, {131.0, 131.0}, {131.0, 131.0}};
  const std::string svg = buildSVG(display);
  const std::string circle =
      "<circle cx=\"131.0\" cy=\"131.0\" r=\"3\" style = \"fill:none;stroke:";
  const std::size_t first = svg.find(circle);
  // Must stop here on a miss, since adding to npos below would wrap round to a small index.
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(svg.compare(first + circle.size(), 6, "yellow"), 0);
  // The search starts after the six letters just matched, so it finds only a second yellow.
  EXPECT_EQ(svg.find("yellow", first + circle.size() + 6), std::string::npos);
  EXPECT_NE(svg.find("<polyline points=\"131.0,131.0 131.0,131.0 131.0,131.0\" style"),
            std::string::npos);
}

}  // namespace
}  // namespace korbi
