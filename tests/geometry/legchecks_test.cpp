/*
 * Builds small sections from made-up shots and checks which legs checkLegs flags, with which
 * reasons and in which order, then how flagsByShot and checkReport present them. The helpers keep
 * a leg quiet in the checks a case is not about, so a flag points to the value that was varied.
 * Depths and lengths are in metres, headings in tenths of a degree, and legs are numbered from 1.
 */
#include "geometry/legchecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korbi {
namespace {

// A leg from `depthIn` to `depthOut` heading 90 degrees in and out.
Shot legOf(double length, double depthIn, double depthOut, TypeShot type = TypeShot::STD) {
  Shot s;
  s.typeShot = type;
  s.length = length;
  // 900 is 90.0 degrees. Equal headings in and out keep the heading check quiet.
  s.headingIn = 900;
  s.headingOut = 900;
  s.depthIn = depthIn;
  s.depthOut = depthOut;
  return s;
}

Shot turnOf(std::int64_t headingIn, std::int64_t headingOut) {
  // Level and 5 m long, so neither the depth change nor a zero length can add a reason to the one
  // under test.
  Shot s = legOf(5.0, 2.0, 2.0);
  s.headingIn = headingIn;
  s.headingOut = headingOut;
  return s;
}

Section sectionOf(std::vector<Shot> shots, std::string name = "A01") {
  Section s;
  s.name = std::move(name);
  s.shots = std::move(shots);
  return s;
}

// The reasons given for each flagged leg, as "LEG: REASONS".
std::vector<std::string> flagged(const Section& section) {
  std::vector<std::string> out;
  for (const LegFlag& flag : checkLegs(section)) {
    out.push_back(std::to_string(flag.shot) + ": " + joinedReasons(flag));
  }
  return out;
}

TEST(CheckLegs, EachCheckFlagsOnlyBeyondItsLimit) {
  struct Case {
    const char* label;
    std::vector<Shot> shots;
    std::vector<std::string> expected;
  };
  // Each limit is itself allowed, so the rows come in pairs around it. For depth, 4.98 - 1.88 is
  // 3.10 on a 3.00 m tape, exactly the noise of 0.10, and passes; 3.11 is flagged. Headings are
  // compared the short way round: 0.5 and 354.0 are 353.5 apart one way and 6.5 the other.
  const std::vector<Case> cases{
      // Depth change against length and the noise of 0.10 m; 3.12 - 0.00 and friends are not
      // exact in binary.
      {"depth change just under the length", {legOf(3.00, 0.03, 3.02)}, {}},
      {"depth change equal to the length", {legOf(3.00, 0.02, 3.02)}, {}},
      {"a plumbed leg, its depth change over its tape within the noise",
       {legOf(1.87, 0.00, 1.88), legOf(3.00, 1.88, 4.98)},
       {}},
      {"depth change just over the length and the noise",
       {legOf(3.00, 0.00, 3.11)},
       {"1: depth change 3.11 m exceeds length 3.00 m"}},
      {"rising leg over a negative length",
       {legOf(-1.10, 4.81, 3.60)},
       {"1: depth change 1.21 m exceeds length 1.10 m"}},
      {"headings 4.9 degrees apart", {turnOf(120, 169)}, {}},
      {"headings 5.0 degrees apart", {turnOf(120, 170)}, {}},
      {"headings 5.1 degrees apart",
       {turnOf(120, 171)},
       {"1: headings in 12.0\u00B0 and out 17.1\u00B0 differ by 5.1\u00B0"}},
      {"headings across north, 1.0 degree apart", {turnOf(3595, 5)}, {}},
      {"headings across north, 6.5 degrees apart",
       {turnOf(5, 3540)},
       {"1: headings in 0.5\u00B0 and out 354.0\u00B0 differ by 6.5\u00B0"}},
      {"headings a full turn apart", {turnOf(-10, 3590)}, {}},
      {"depth jump of 0.29 m", {legOf(5, 1.0, 3.41), legOf(5, 3.70, 3.70)}, {}},
      {"depth jump of 0.30 m", {legOf(5, 1.0, 3.40), legOf(5, 3.70, 3.70)}, {}},
      {"depth jump of 0.31 m upward",
       {legOf(5, 1.0, 4.01), legOf(5, 3.70, 3.70)},
       {"2: depth in 3.70 m differs from the previous depth out 4.01 m by 0.31 m"}},
      {"zero length", {legOf(0.0, 2.0, 2.0)}, {"1: zero length"}},
      {"a hundredth is not zero", {legOf(0.01, 2.0, 2.0)}, {}},
      {"every reason of one leg, in order",
       {legOf(1.0, 2.0, 2.0),
        [] {
          // Length 0 with a depth change of 0.11 m is just past the noise, and 2.50 m against the
          // 2.00 m before it is a jump, so this one leg meets all four checks once its heading out
          // is turned by 10 degrees.
          Shot s = legOf(0.0, 2.5, 2.61);
          s.headingOut = 1000;
          return s;
        }()},
       {"2: depth change 0.11 m exceeds length 0.00 m; headings in 90.0\u00B0 and out 100.0\u00B0 "
        "differ by 10.0\u00B0; depth in 2.50 m differs from the previous depth out 2.00 m by "
        "0.50 m; zero length"}},
      {"the closing EOC of length 0 is not checked",
       {legOf(4.0, 2.0, 6.0), legOf(0.0, 0.0, 0.0, TypeShot::EOC)},
       {}},
      {"an EOC with a length is checked",
       {legOf(4.0, 2.0, 6.0), legOf(1.0, 0.0, 0.0, TypeShot::EOC)},
       {"2: depth in 0.00 m differs from the previous depth out 6.00 m by 6.00 m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compares the whole list, so a flag too many fails as surely as a missing one.
    EXPECT_EQ(flagged(sectionOf(c.shots)), c.expected);
  }
}

TEST(CheckLegs, ImpossibleOnlyForADepthChangeBeyondTheLength) {
  // The first leg drops 1.5 m on a 1.0 m tape; the second only has no length, which is flagged but
  // not impossible.
  const Section section = sectionOf({legOf(1.0, 2.0, 3.5), legOf(0.0, 3.5, 3.5)});
  const std::vector<LegFlag> flags = checkLegs(section);
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_TRUE(flags[0].impossible);
  EXPECT_FALSE(flags[1].impossible);
  const std::vector<LegFlag> byShot = flagsByShot(section);
  ASSERT_EQ(byShot.size(), 2u);
  EXPECT_EQ(byShot[1].shot, 2u);

  LegCheckThresholds loose;
  // In tenths of a degree like the headings, so 100 allows the 10.0 degrees below, the limit
  // included.
  loose.headingDifference = 100;
  EXPECT_TRUE(checkLegs(sectionOf({turnOf(0, 100)}), loose).empty());
  // A cave's error model may allow its plumbed legs more noise.
  loose.verticalNoise = 15;
  EXPECT_TRUE(checkLegs(sectionOf({legOf(3.00, 0.00, 3.15)}), loose).empty());
  EXPECT_EQ(checkLegs(sectionOf({legOf(3.00, 0.00, 3.16)}), loose).size(), 1u);
}

TEST(CheckReport, OneLinePerFlaggedLegThenTheSummary) {
  SectionList list;
  list.sections.push_back(std::make_shared<const Section>(sectionOf({legOf(5, 1, 2)})));
  // The explicit length of 4 keeps the NUL and the byte after it in the name. The report must
  // print the bytes that are not plain ASCII text as \x and two capital hex digits.
  list.sections.push_back(std::make_shared<const Section>(
      sectionOf({legOf(0, 1, 1), legOf(1, 1, 3)}, std::string("B\x7f\0\xc3", 4))));
  EXPECT_EQ(checkReport(list),
            "002 B\\x7F\\x00\\xC3 leg 1: zero length\n"
            "002 B\\x7F\\x00\\xC3 leg 2: depth change 2.00 m exceeds length 1.00 m\n"
            "2 legs flagged in 1 of 2 sections\n");
  // Leaves only the section without flags, to check the summary at zero and the singular
  // "section".
  list.sections.erase(list.sections.begin() + 1);
  EXPECT_EQ(checkReport(list), "0 legs flagged in 0 of 1 section\n");
}

}  // namespace
}  // namespace korbi
