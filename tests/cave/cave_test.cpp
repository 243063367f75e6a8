// The cave's changes on the plain value: stations named in any letter case, ties refused with the
// reason and the cave left as it was, and what each change says it did.
#include "cave/cave.h"

#include <gtest/gtest.h>

#include <string>

#include "cave/cavetext.h"
#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;

// Builds a cave without ties or fix, whose surveys A01, B01 and E01 have 10, 4 and 0 legs. N legs
// give the stations 0 to N, so A01.10 and B01.4 are the last of their surveys, while E01 has no
// station at all. The boundary values in the tests below rest on these counts.
Cave threeSections() {
  Cave cave;
  cave.name = "Blue Hole";
  cave.sections.push_back(
      {"A01", std::string(64, 'a'), std::string(64, 'f'), "A01", {2019, 8, 24, 10, 42, 0}, 10, {}});
  cave.sections.push_back(
      {"B01", std::string(64, 'b'), std::string(64, 'f'), "B01", {2019, 8, 25, 10, 42, 0}, 4, {}});
  cave.sections.push_back(
      {"E01", std::string(64, 'e'), std::string(64, 'f'), "E01", {2019, 8, 26, 10, 42, 0}, 0, {}});
  return cave;
}

TEST(CaveStations, NamedInAnyLetterCaseAndChecked) {
  const Cave cave = threeSections();
  // The station comes back with the cave's spelling of the survey, not the typed one, so later
  // comparisons can be exact.
  EXPECT_EQ(parseStation(cave, "a01.7"), (CaveStation{"A01", 7}));
  EXPECT_EQ(parseStation(cave, "B01.04"), (CaveStation{"B01", 4}));
  // The number is digits only: +1 is refused like -1, though common integer parsers accept a plus
  // sign.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"A01", "'A01' is no station: a station is SURVEY.N"},
      {"A01.", "is no station"},
      {".3", "is no station"},
      {"A01.x", "after the survey's name comes the station's number"},
      {"A01.-1", "after the survey's name comes the station's number"},
      {"A01.+1", "after the survey's name comes the station's number"},
      {"C01.0", "no survey C01 in the cave"},
      {"A01.11", "A01 has the stations 0 to 10: there is no station A01.11"},
      {"E01.0", "E01 has no legs, so no stations"},
  };
  for (const auto& c : cases) {
    try {
      parseStation(cave, c.text);
      ADD_FAILURE() << c.text;
    } catch (const CaveError& error) {
      EXPECT_EQ(error.kind(), CaveError::Kind::Refused);
      // The reason is looked for as a part of the message, so a row may give just the words that
      // tell its case from the others.
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(CaveTies, MadeInOrderAndRefusedWhenTheyCannotBe) {
  Cave cave = threeSections();
  // The ends are put in order whichever is typed first: b01.0 with a01.10 becomes A01.10 = B01.0.
  EXPECT_EQ(describeTie(tieStations(cave, {"b01", 0}, {"a01", 10})), "tied A01.10 = B01.0\n");
  tieStations(cave, {"A01", 3}, {"B01", 4});
  tieStations(cave, {"A01", 2},
              {"A01", 6});  // within one section: the diver came back to a station
  // The ties were made at A01.10, A01.3 and A01.2 but are kept sorted, with station numbers
  // compared as numbers. Compared as text, A01.10 would come before A01.2.
  EXPECT_EQ(cave.ties,
            (std::vector<CaveTie>{
                {{"A01", 2}, {"A01", 6}}, {{"A01", 3}, {"B01", 4}}, {{"A01", 10}, {"B01", 0}}}));

  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      // a01 and A01 are one survey, so the check for a self-tie has to see past
                      // the letter case.
                      tieStations(c, {"A01", 5}, {"a01", 5});
                    })
                .find("a station cannot be tied to itself: A01.5"),
            std::string::npos);
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      // This is the first tie with its ends swapped. As ties are stored in one
                      // order, both directions count as the same tie.
                      tieStations(c, {"B01", 0}, {"A01", 10});
                    })
                .find("the tie A01.10 = B01.0 is there already"),
            std::string::npos);
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      tieStations(c, {"A01", 3}, {"C01", 0});
                    })
                .find("no survey C01"),
            std::string::npos);
  // B01.3 and B01.4 are the ends of one leg; A01.3 is tied to B01.4 already.
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      // The new tie would join B01.3 to B01.4 through A01.3, leaving a measured
                      // leg with both ends in one place. A01.2 = A01.6 was accepted above because
                      // no single leg runs between those two.
                      tieStations(c, {"B01", 3}, {"A01", 3});
                    })
                .find("B01.3 and B01.4, the two ends of one leg, one point"),
            std::string::npos);

  // Untying, too, takes the ends in either order and any letter case, and reports the tie as it
  // was stored.
  EXPECT_EQ(describeUntie(untieStations(cave, {"B01", 4}, {"a01", 3})), "untied A01.3 = B01.4\n");
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      untieStations(c, {"A01", 3}, {"B01", 4});
                    })
                .find("there is no tie A01.3 = B01.4"),
            std::string::npos);
  // The two ties left, A01.2 = A01.6 and A01.10 = B01.0, pass the check of the whole cave.
  EXPECT_FALSE(tiesAndFixProblem(cave));
}

// A tie between stations the ties and dropped legs make one point already would only add a
// loop of length 0: refused with the way they are joined.
TEST(CaveTies, StationsAlreadyOnePointAreRefusedWithThePathThatJoinsThem) {
  Cave cave = threeSections();
  // These steps make two groups of stations that are one point each: A01.4, B01.0 and A01.9
  // through the two ties, then B01.2, B01.3 and A01.1 through the dropped leg and the last tie.
  tieStations(cave, {"A01", 4}, {"B01", 0});
  tieStations(cave, {"B01", 0}, {"A01", 9});
  const LocalDateTime time{2026, 12, 16, 14, 5, 30};
  // A leg is named by the station it starts from, so this drops the one from B01.2 to B01.3 and
  // makes its ends one point.
  dropLeg(cave, {"B01", 2}, "a repeated shot", time);
  tieStations(cave, {"B01", 3}, {"A01", 1});
  const struct {
    CaveStation first;
    CaveStation second;
    const char* path;
  } cases[] = {
      {{"a01", 9}, {"A01", 4}, "A01.9 and A01.4 are one point already: A01.9 = B01.0 = A01.4"},
      {{"B01", 2},
       {"A01", 1},
       "B01.2 and A01.1 are one point already: B01.2 = B01.3 (leg B01.2 dropped) = A01.1"},
      {{"B01", 2},
       {"B01", 3},
       "B01.2 and B01.3 are one point already: B01.2 = B01.3 (leg B01.2 dropped)"},
  };
  for (const auto& c : cases) {
    // The path runs from the first station given to the second, not in sorted order: A01.9 comes
    // before A01.4. The last row names the two ends of one leg, but as that leg is dropped the
    // answer is the path, not the refusal for a leg's ends.
    EXPECT_EQ(refusal(cave, [&](Cave& changed) { tieStations(changed, c.first, c.second); }),
              c.path);
  }
  // Joined only through legs, two stations are two points: that tie makes a loop.
  EXPECT_NO_THROW(tieStations(cave, {"A01", 0}, {"B01", 4}));
}

// A reason or note that shows nothing is empty, whatever blanks it is made of.
TEST(CaveTexts, BlankTextsAreRefusedWhateverTheirBlanks) {
  Cave cave = threeSections();
  const LocalDateTime time{2026, 12, 16, 14, 5, 30};
  // After the empty and the ASCII blanks come U+00A0, U+2003 with U+3000, U+200B, and U+FEFF with
  // a space and U+202F. Trimming only ASCII blanks would let these last four through as text.
  for (const char* blank : {"", " \t ", "\xC2\xA0", "\xE2\x80\x83\xE3\x80\x80", "\xE2\x80\x8B",
                            "\xEF\xBB\xBF \xE2\x80\xAF"}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(refusal(cave,
                      [&](Cave& c) {
                        // A01.1 exists and starts a leg, so the blank reason is the only ground
                        // for refusal.
                        dropLeg(c, {"A01", 1}, blank, time);
                      }),
              "the reason is empty");
    EXPECT_EQ(refusal(cave,
                      [&](Cave& c) {
                        noteStation(c, {"A01", 1}, NoteKind::Text, blank, time);
                      }),
              "the note is empty");
  }
  // A no-break space within words is a character like any other.
  EXPECT_NO_THROW(dropLeg(cave, {"A01", 1}, "10\xC2\xA0m repeated", time));
}

TEST(CaveChanges, RemoveTakesItsTiesAndFixAlong) {
  Cave cave = threeSections();
  tieStations(cave, {"A01", 10}, {"B01", 0});
  tieStations(cave, {"A01", 4}, {"A01", 8});
  // The fix sits on the survey about to be removed, so the removal has to clear it as well as the
  // tie that has one end there. The tie within A01 touches no station of B01 and must stay.
  fixStation(cave, {"B01", 2}, Position{10, 20, -5});
  const RemoveChange removed = removeSurvey(cave, "b01");
  EXPECT_EQ(removed.section.survey, "B01");
  EXPECT_TRUE(removed.fixRemoved);
  EXPECT_EQ(cave.ties, (std::vector<CaveTie>{{{"A01", 4}, {"A01", 8}}}));
  EXPECT_FALSE(cave.fix);
  EXPECT_EQ(describeRemove(removed),
            "removed B01 (2019-08-25 10:42, 4 legs)\nuntied A01.10 = B01.0\n"
            "the fix was on it: the cave hangs from the default fix again\n");
  // A second removal finds nothing under that name, which shows the first took the section out of
  // the cave.
  EXPECT_NE(refusal(cave, [](Cave& c) { removeSurvey(c, "B01"); }).find("no survey B01"),
            std::string::npos);
}

TEST(CaveChanges, FixAndDetailsKeepTheirRanges) {
  Cave cave = threeSections();
  // A fix may name a station without a position; the absent position is stored as it is. There was
  // no fix before, so the change has none to report.
  const FixChange fixed = fixStation(cave, {"a01", 3}, std::nullopt);
  EXPECT_EQ(fixed.fix, (CaveFix{{"A01", 3}, std::nullopt}));
  EXPECT_FALSE(fixed.before);
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      fixStation(c, {"A01", 0}, Position{0, 1e9, 0});
                    })
                .find("the north 1000000000 is not from -100000000 to 100000000 metres"),
            std::string::npos);

  // The declination is left out of the request and stays at the 0 it had. The description gives
  // the new values and then the old ones, with an empty team shown as not given.
  const DetailsChange changed = changeDetails(cave, "b01", {2.5, std::nullopt, "Ana, Bo"});
  EXPECT_EQ(cave.sections[1].details, (SectionDetails{2.5, 0, "Ana, Bo"}));
  EXPECT_EQ(
      describeDetails(changed),
      "B01: water level 2.50 m, declination 0 deg, team \"Ana, Bo\"\n(was water level 0.00 m, "
      "declination 0 deg, team not given)\n");
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      // 181 lies just outside the range, and it is the only value in the request,
                      // so nothing else can cause the refusal.
                      changeDetails(c, "B01", {std::nullopt, 181.0, {}});
                    })
                .find("the declination 181 is not from -180 to 180 degrees"),
            std::string::npos);
  EXPECT_NE(refusal(cave,
                    [](Cave& c) {
                      // EB opens a three-byte sequence, but the text ends there, so the name is
                      // malformed UTF-8.
                      changeDetails(c, "B01", {{}, {}, "Zo\xEB"});
                    })
                .find("the team is not UTF-8 text"),
            std::string::npos);
}

}  // namespace
}  // namespace korbi
