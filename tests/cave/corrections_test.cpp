// Corrections over the readings as recorded: a dropped leg, a replaced reading, a split survey and
// station notes, refused with the reason and the cave left as it was; kept in cave.json; applied
// by every export and the leg checks; taken back to exactly what the transfers say.
#include <gtest/gtest.h>

#include "cave/cavejson.h"
#include "cave/cavesurvey.h"
#include "presentation/caveexport.h"
#include "presentation/compassexport.h"
#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;

// Edits a small cave through the correction calls and checks what each call reports, what the cave
// then holds and what is computed from it. The edits go into the Cave, while the shots are handed
// over separately as known sections, and caveSurveyOf joins the two each time an export or leg
// check is wanted. Each test builds its own cave, and within a test the order of edits matters,
// because a split renumbers the stations that later calls name. Taking edits back is judged by
// comparing with a copy of the cave made before them.
const LocalDateTime kTime{2026, 12, 16, 14, 5, 30};

// A01 (6 legs east), B01 (2 legs north) tied to A01.5, the cave fixed at A01.4.
struct Fixture {
  Cave cave{"Blue Hole", {}, {}, std::nullopt};
  // The shots that caveSurveyOf needs besides the cave; the tests hand this same map over before
  // and after a correction, so a difference in the output comes from the cave.
  SectionsByBlock known;
  Fixture() {
    addTransfer(cave, known, transferOf({line("A01", 2, 6), line("B01", 3, 2, 0)}),
                {10, 2.5, "Ana"});
    tieStations(cave, {"A01", 5}, {"B01", 0});
    // No position is given, so the fix names only a station, and a split has to carry that name
    // along with the tie at A01.5.
    fixStation(cave, {"A01", 4}, std::nullopt);
  }
  // Builds the survey afresh at each call and joins all four formats into one string, so one
  // comparison notices a correction that lingers in just one of them.
  std::string exports() const {
    const ExportSurvey survey = caveSurveyOf(cave, known).survey;
    return survexText(survey) + therionText(survey) + compassDatText(survey) + csvText(survey);
  }
};

TEST(Corrections, RefusedWithTheReasonAndTheCaveUnchanged) {
  Fixture f;
  dropLeg(f.cave, {"A01", 1}, "a repeated shot", kTime);
  replaceReading(f.cave, {"A01", 2}, CorrectionKind::Heading, 270, "wrong way round", kTime);
  // From here A01 holds stations 0 to 3 with legs 0 to 2, and the recorded legs 3 to 5 belong to
  // A01_2; the cases below use these numbers.
  splitSurvey(f.cave, {"A01", 3}, std::nullopt, "not closed", kTime);
  // Leaves leg 1 as the only leg of B01, which sets up the refusal to drop that one too.
  dropLeg(f.cave, {"B01", 0}, "mis-fired", kTime);
  using Cases = std::vector<std::pair<std::function<void(Cave&)>, std::string>>;
  const Cases cases = {
      {[](Cave& c) {
         dropLeg(c, {"A01", 1}, "again", kTime);
       },
       "A01 leg 1 (A01.1 to A01.2) is dropped already"},
      {[](Cave& c) {
         // A leg is either dropped or has replaced readings, not both; the dropped leg 1 is
         // refused a new length below for the same reason.
         dropLeg(c, {"A01", 2}, "r", kTime);
       },
       "has its heading replaced"},
      {[](Cave& c) {
         dropLeg(c, {"A01", 0}, "", kTime);
       },
       "the reason is empty"},
      {[](Cave& c) {
         dropLeg(c, {"A01", 0}, "two\nlines", kTime);
       },
       "must be one line"},
      {[](Cave& c) {
         // Leg 3 existed in the recorded section, but after the split A01.3 ends A01 and no leg of
         // A01 starts there.
         dropLeg(c, {"A01", 3}, "r", kTime);
       },
       "A01.3 is the last station of A01"},
      {[](Cave& c) {
         dropLeg(c, {"B01", 1}, "r", kTime);
       },
       "B01 would be left without a leg"},
      {[](Cave& c) {
         dropLeg(c, {"A01", 9}, "r", kTime);
       },
       "no station A01.9"},
      {[](Cave& c) {
         replaceReading(c, {"A01", 1}, CorrectionKind::Length, 4, "r", kTime);
       },
       "is dropped: take the drop back"},
      {[](Cave& c) {
         replaceReading(c, {"A01", 0}, CorrectionKind::Heading, 360.5, "r", kTime);
       },
       "the heading 360.5 is not"},
      {[](Cave& c) {
         // Both ends of the length range are excluded: 0 is refused here and 1000 in the next
         // case.
         replaceReading(c, {"A01", 0}, CorrectionKind::Length, 0, "r", kTime);
       },
       "the length 0 is not more than 0 and less than 1000 metres"},
      {[](Cave& c) {
         replaceReading(c, {"A01", 0}, CorrectionKind::Length, 1000, "r", kTime);
       },
       "less than 1000 metres"},
      {[](Cave& c) {
         replaceReading(c, {"A01", 0}, CorrectionKind::DepthIn, -2000, "r", kTime);
       },
       "the depth in -2000 is not"},
      {[](Cave& c) {
         // CorrectionKind covers drops and splits as well as readings, so a replacement has to
         // turn away the kinds that carry no reading.
         replaceReading(c, {"A01", 0}, CorrectionKind::Split, 1, "r", kTime);
       },
       "split is no reading"},
      {[](Cave& c) {
         // A01_2.0 is where the new survey begins, so a split there would leave no leg before it.
         splitSurvey(c, {"A01_2", 0}, std::nullopt, "r", kTime);
       },
       "a split needs legs on both sides"},
      {[](Cave& c) {
         // Survey names are compared without regard to case, so b01 collides with B01.
         splitSurvey(c, {"A01_2", 1}, std::string("b01"), "r", kTime);
       },
       "the survey name b01 is taken by B01"},
      {[](Cave& c) {
         splitSurvey(c, {"A01_2", 1}, std::string("A 3"), "r", kTime);
       },
       "is no survey name"},
      {[](Cave& c) { removeSplit(c, "A01"); }, "A01 was not split off a section"},
      {[](Cave& c) {
         // Leg 2 does have a correction, but of its heading; removal must match the kind as well
         // as the leg.
         removeCorrection(c, CorrectionKind::Length, {"A01", 2});
       },
       "has no length correction"},
      {[](Cave& c) { removeSurvey(c, "A01_2"); }, "A01_2 was split off A01"},
      {[](Cave& c) {
         removeNote(c, {"A01", 0});
       },
       "A01.0 has no note"},
      {[](Cave& c) {
         noteStation(c, {"A01", 0}, NoteKind::Lead, " ", kTime);
       },
       "the note is empty"},
      // The drop makes A01.1 and A01.2 one point, so a tie may not make A01.0 and A01.2 one.
      {[](Cave& c) {
         tieStations(c, {"A01", 0}, {"A01", 2});
       },
       "the ties and dropped legs would make A01.0 and A01.1"},
  };
  for (const auto& [change, reason] : cases) {
    SCOPED_TRACE(reason);
    // Every case runs on the same cave, so a change that slipped through would also disturb the
    // cases after it.
    const std::string said = refusal(f.cave, change);
    EXPECT_NE(said.find(reason), std::string::npos) << said;
  }
}

TEST(Corrections, ASplitMovesTiesAndFixAndItsRemovalMovesThemBack) {
  Fixture f;
  const Cave start = f.cave;
  // The name is given in lower case, yet the change reports it as the cave spells it.
  const CorrectionChange split = splitSurvey(f.cave, {"a01", 3}, std::nullopt, "not closed", kTime);
  EXPECT_EQ(split.correction.survey, "A01_2");
  EXPECT_EQ(split.target, (CaveStation{"A01", 3}));
  // The split makes a tie between the two halves at the station they share, so the passage stays
  // joined.
  EXPECT_EQ(split.tie, (CaveTie{{"A01", 3}, {"A01_2", 0}}));
  ASSERT_EQ(split.moved.size(), 1u);
  // Stations beyond the split count from it: A01.5 becomes 5 - 3 = 2 of A01_2, and the fix at
  // A01.4 becomes 4 - 3 = 1.
  EXPECT_EQ(split.moved[0].after, (CaveTie{{"A01_2", 2}, {"B01", 0}}));
  ASSERT_TRUE(split.movedFix);
  EXPECT_EQ(split.movedFix->after, (CaveStation{"A01_2", 1}));
  // The recorded last station, 6, is now 6 - 3 = 3 of A01_2, while A01.4 no longer names anything.
  EXPECT_EQ(parseStation(f.cave, "A01_2.3"), (CaveStation{"A01_2", 3}));
  EXPECT_THROW(parseStation(f.cave, "A01.4"), CaveError);

  // Its details are its own from now on; a second split of the new survey is named after the
  // section, and a name given is kept as given.
  changeDetails(f.cave, "a01_2", {std::nullopt, 1.5, std::nullopt});
  EXPECT_EQ(caveParts(f.cave)[1].details.declination, 1.5);
  // The first half keeps the transfer's 2.5 degrees, so changing the new survey's details must not
  // reach back into it.
  EXPECT_EQ(caveParts(f.cave)[0].details.declination, 2.5);
  splitSurvey(f.cave, {"A01_2", 1}, std::string("Far"), "r", kTime);
  std::vector<std::string> names;
  for (const CavePart& part : caveParts(f.cave))
    names.push_back(part.survey + ":" + std::to_string(part.first));
  // The number is the part's first station as recorded in the section, not in the survey it was
  // split from: Far begins at A01_2.1, which is 3 + 1 = 4.
  EXPECT_EQ(names, (std::vector<std::string>{"A01:0", "A01_2:3", "Far:4", "B01:0"}));

  // Far is joined back to A01_2 first, so that the next removal has the whole of A01_2 to give
  // back to A01.
  removeSplit(f.cave, "far");
  const CorrectionChange back = removeSplit(f.cave, "A01_2");
  EXPECT_EQ(back.target, (CaveStation{"A01", 3}));
  ASSERT_TRUE(back.movedFix);
  EXPECT_EQ(back.movedFix->after, (CaveStation{"A01", 4}));
  // The tie the split made joins nothing once it is taken back.
  EXPECT_EQ(back.dropped, (std::vector<CaveTie>{{{"A01", 3}, {"A01_2", 0}}}));
  // Equality also covers the details: the declination of 1.5 set for A01_2 must vanish with the
  // split.
  EXPECT_EQ(f.cave, start);
}

TEST(Corrections, AReplacementTakesOverAndRemovalGivesTheRecordedReadingBack) {
  Fixture f;
  const Cave start = f.cave;
  const std::string recorded = f.exports();
  replaceReading(f.cave, {"A01", 2}, CorrectionKind::Length, 4.204, "tape slipped", kTime);
  const CorrectionChange again =
      replaceReading(f.cave, {"A01", 2}, CorrectionKind::Length, 4.3, "tape slipped twice", kTime);
  ASSERT_TRUE(again.replaced);
  EXPECT_EQ(again.replaced->value, 4.2);  // kept as the instrument keeps it, in centimetres
  // The second length took the place of the first instead of being added, so a single removal is
  // enough to reach the recorded reading.
  EXPECT_EQ(f.cave.sections[0].corrections.size(), 1u);
  noteStation(f.cave, {"A01", 2}, NoteKind::Text, "old rope", kTime);
  // A station has one note: the lead replaces the text note even though its kind differs, and the
  // change hands back the old one.
  const NoteChange note = noteStation(f.cave, {"A01", 2}, NoteKind::Lead, "low arch", kTime);
  ASSERT_TRUE(note.before);
  EXPECT_EQ(note.before->text, "old rope");
  // Shows that the length does reach the exports; without this the final comparison could pass
  // with corrections ignored.
  EXPECT_NE(f.exports(), recorded);

  removeCorrection(f.cave, CorrectionKind::Length, {"A01", 2});
  removeNote(f.cave, {"A01", 2});
  EXPECT_EQ(f.cave, start);
  EXPECT_EQ(f.exports(), recorded);
}

TEST(Corrections, KeptInCaveJson) {
  Fixture f;
  // A cave without corrections is written as before, so earlier versions still read it.
  EXPECT_NE(caveJsonText(f.cave).find("\"version\": 1,"), std::string::npos);
  dropLeg(f.cave, {"A01", 0}, "mis-fired", kTime);
  replaceReading(f.cave, {"A01", 2}, CorrectionKind::DepthOut, 3.4, "depth lag", kTime);
  // The quotes in the reason make the round trip below depend on escaping.
  splitSurvey(f.cave, {"A01", 3}, std::string("Far"), "not closed, \"really\"", kTime);
  // Only the water level and team are given; the declination is left as the survey had it.
  changeDetails(f.cave, "Far", {12.5, std::nullopt, std::string("Bo")});
  // The file counts stations by section, so Far.1 is stored as station 3 + 1 = 4, the number the
  // damaged note below looks for.
  noteStation(f.cave, {"Far", 1}, NoteKind::TieOff, "spike", kTime);
  const std::string text = caveJsonText(f.cave);
  EXPECT_NE(text.find("\"version\": 2,"), std::string::npos);
  EXPECT_NE(text.find("{\"kind\": \"depth-out\", \"leg\": 2, \"value\": 3.4, \"reason\": "
                      "\"depth lag\", \"time\": \"2026-12-16 14:05:30\"}"),
            std::string::npos)
      << text;
  EXPECT_EQ(parseCaveJson(text), f.cave);
  // Comparing the text as well catches a difference in writing that two equal caves would not
  // show.
  EXPECT_EQ(caveJsonText(parseCaveJson(text)), text);

  // Changes the first match only. If the text sought is absent, the failure is recorded here, so a
  // change of file format cannot turn a damage case into a test of the intact file.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
  };
  // Each entry damages one spot of the same good text. The numbers sit just past what A01 allows:
  // its legs run from 0 to 5, and a split at station 6 would have no leg after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {replaced("\"version\": 2", "\"version\": 1"), "unknown key"},
      {replaced("\"kind\": \"drop\"", "\"kind\": \"Drop\""), "is no kind of correction"},
      {replaced("\"leg\": 2", "\"leg\": 6"), "a depth-out correction of leg 6"},
      {replaced("\"value\": 3.4", "\"value\": \"3.4\""), "is not a number"},
      {replaced("\"value\": 3.4", "\"value\": 20000"), "the depth out 20000 is not"},
      {replaced("\"survey\": \"Far\"", "\"survey\": \"a01\""),
       "the split's survey name a01 is taken"},
      {replaced("\"station\": 3", "\"station\": 6"), "a split at station 6"},
      {replaced("\"station\": 4, \"kind\": \"tie-off\"", "\"station\": 9, \"kind\": \"tie-off\""),
       "a note on station 9"},
      {replaced("\"time\": \"2026-12-16 14:05:30\"", "\"time\": \"2026-12-16 14:05\""),
       "is not yyyy-MM-dd HH:mm:ss"},
      {replaced("\"reason\": \"mis-fired\"", "\"reason\": \"\""), "the reason is empty"},
      // A tie naming a survey only a split makes is no tie without the split.
      {replaced("\"kind\": \"split\"", "\"kind\": \"spilt\""), "is no kind of correction"},
  };
  for (const auto& [damaged, reason] : cases) {
    SCOPED_TRACE(reason);
    try {
      parseCaveJson(damaged);
      // Reached only when the damaged text was accepted, as a refusal leaves the try block by the
      // exception.
      ADD_FAILURE() << "read without complaint";
    } catch (const CaveError& error) {
      EXPECT_EQ(error.kind(), CaveError::Kind::Damaged);
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

TEST(CorrectedExports, ApplyTheCorrectionsAndKeepTheReadingsAsRecorded) {
  Fixture f;
  dropLeg(f.cave, {"A01", 1}, "a repeated shot", kTime);
  replaceReading(f.cave, {"A01", 2}, CorrectionKind::Heading, 270, "taken the wrong way round",
                 kTime);
  splitSurvey(f.cave, {"A01", 3}, std::nullopt, "not closed", kTime);
  noteStation(f.cave, {"A01_2", 1}, NoteKind::Lead, "big passage \"north\"", kTime);
  noteStation(f.cave, {"A01", 0}, NoteKind::TieOff, "rock spike", kTime);
  const CaveSurvey cave = caveSurveyOf(f.cave, f.known);
  const ExportSurvey& survey = cave.survey;

  // Stations keep their numbers: A01.2 lies where A01.1 does, and the replaced heading turns
  // the leg from it west.
  ASSERT_EQ(survey.sections.size(), 3u);
  const std::vector<Position>& a01 = survey.sections[0].stations;
  // Three legs give four stations even with one leg dropped, since the dropped leg's end keeps its
  // place in the list.
  ASSERT_EQ(a01.size(), 4u);
  EXPECT_NEAR(a01[2].east, a01[1].east, 1e-9);
  // Leg 0 runs 5 m one way and the replaced leg 2 runs 5 m exactly the other way, so their east
  // parts cancel.
  EXPECT_NEAR(a01[3].east - a01[2].east, -a01[1].east, 1e-9);
  EXPECT_EQ(survey.sections[1].survey, "A01_2");
  // The recorded legs 3, 4 and 5.
  EXPECT_EQ(survey.sections[1].legs.size(), 3u);

  // The dropped leg becomes an equate of its two stations, which keeps 2 and 3 valid as names, and
  // its readings survive in the comment. The tie made at A01.5 comes out as A01_2.2.
  EXPECT_TRUE(holdsInOrder(
      survexText(survey),
      {"; Corrected over the transfers as recorded: 1 leg dropped and 1 reading replaced;",
       "; Survey A01_2: the stations 3 to 6 of section A01 as recorded, split off A01 at A01.3 "
       "(not closed).\n",
       "*begin A01\n",
       "*equate 1 2 ; leg 1 dropped (a repeated shot); as recorded: STD tape=5.00 headingIn=90.0 "
       "headingOut=90.0 depthIn=3.00 depthOut=3.00",
       "\n2 3 5.00 270.0 -3.00 -3.00 ; STD headingIn=270.0",
       " corrected: heading 90.0 -> 270.0 (taken the wrong way round)\n",
       "; station 0, tie-off: rock spike\n*end A01\n", "*begin A01_2\n",
       "; station 1, lead: big passage \"north\"\n*end A01_2\n",
       "*equate A01.3 A01_2.0\n*equate A01_2.2 B01.0\n"}));
  // Therion's station text is itself in double quotes, so those inside the note turn into single
  // ones; only the lead is marked as a continuation.
  EXPECT_TRUE(holdsInOrder(
      therionText(survey),
      {"survey A01 ", "    equate 1 2 # leg 1 dropped (a repeated shot)",
       "    station 0 \"tie-off: rock spike\"\n", "survey A01_2 ",
       "    station 1 \"lead: big passage 'north'\" continuation\n", "equate 3@A01 0@A01_2\n"}));
  // Compass joins A01.1 and A01.2 under the earlier name; its comments are ASCII and cut at 80.
  EXPECT_TRUE(
      holdsInOrder(compassDatText(survey),
                   {"A01_0 A01_1 ", " STD depth 3.00 to 3.00 m; station 0, tie-off: rock spike\r\n",
                    "A01_1 A01_3 ", "; corrected: heading 90.0 -> 270.0 (taken the wrong w...\r\n",
                    "A01_2_1 A01_2_2 ", "; station 1, lead: big passage \"north\"\r\n"}));
  // The dropped leg keeps its row here, and a note stands on the row of the leg that starts at its
  // station. Notes containing a comma are quoted, with inner quotes doubled.
  EXPECT_TRUE(holdsInOrder(
      csvText(survey),
      {",Water level (m),Corrections,Notes\r\n",
       ",A01,0,1,Blue Hole,Ana,2.5,10.00,,\"station 0, tie-off: rock spike\"\r\n",
       ",A01,1,2,Blue Hole,Ana,2.5,10.00,dropped (a repeated shot),\r\n",
       "270.0,270.0,0.0,0.0,0,,A01,2,3,Blue Hole,Ana,2.5,10.00,"
       "heading 90.0 -> 270.0 (taken the wrong way round),\r\n",
       ",A01_2,1,2,Blue Hole,Ana,2.5,10.00,,\"station 1, lead: big passage \"\"north\"\"\"\r\n"}));
}

TEST(CorrectedExports, LegChecksRunOnTheCorrectedLegsAndSayWhichAreCorrected) {
  // Leg 1 a mis-fired shot at 9 m between legs at 3 m; leg 3 a heading 12 out of 192 in.
  Cave cave{"c", {}, {}, std::nullopt};
  SectionsByBlock known;
  Shot twisted = leg(5, 192, 3, 3);
  // Headings are held in tenths of a degree, so 120 is 12.0 degrees, half a turn from the 192.0
  // read going in.
  twisted.headingOut = 120;
  addTransfer(
      cave, known,
      transferOf({sectionOf("A01", {2021, 6, 2, 10, 0, 0},
                            {leg(5, 90, 3, 3), leg(5, 90, 9, 9), leg(5, 90, 3, 3), twisted})}),
      {});
  // Recomputes the survey at each call, so the same lambda gives the flags before and after the
  // corrections.
  const auto flagsOf = [&] { return legFlagsOf(caveSurveyOf(cave, known).survey.sections[0]); };
  std::vector<LegFlag> flags = flagsOf();
  EXPECT_FALSE(flags[1].reasons.empty());  // a jump in
  EXPECT_FALSE(flags[2].reasons.empty());  // and out again
  EXPECT_FALSE(flags[3].reasons.empty());  // headings apart

  dropLeg(cave, {"A01", 1}, "mis-fired", kTime);
  // One heading stands for both ends of the leg, so the in and out readings agree afterwards.
  replaceReading(cave, {"A01", 3}, CorrectionKind::Heading, 192, "the out reading slipped", kTime);
  flags = flagsOf();
  EXPECT_TRUE(flags[1].reasons.empty());
  // A dropped leg keeps its entry, so indexes still match the recorded legs; it carries the
  // correction instead of reasons.
  EXPECT_EQ(flags[1].correction, "dropped (mis-fired)");
  EXPECT_TRUE(flags[2].reasons.empty()) << joinedReasons(flags[2]);  // 3 m after 3 m
  EXPECT_TRUE(flags[2].correction.empty());
  EXPECT_TRUE(flags[3].reasons.empty()) << joinedReasons(flags[3]);
  // The out reading comes first, and the in reading is added in brackets because the two differed.
  EXPECT_EQ(flags[3].correction, "heading 12.0 (in 192.0) -> 192.0 (the out reading slipped)");
  // Shots count from 1 and include the dropped one, so leg 3 is still shot 4.
  EXPECT_EQ(flags[3].shot, 4u);
}

TEST(CorrectedExports, ADroppedFirstLegLeavesStationZeroAtTheFirstLegKeptWithItsNote) {
  Cave cave{"c", {}, {}, std::nullopt};
  SectionsByBlock known;
  addTransfer(cave, known,
              transferOf({sectionOf("A01", {2021, 6, 2, 10, 0, 0},
                                    {leg(5, 90, 9, 9), leg(5, 90, 3, 3), leg(5, 0, 3, 4)})}),
              {10, 0, ""});
  // Takes away the only leg that touches station 0, whose depth of 9 m would otherwise set the
  // height of the start.
  dropLeg(cave, {"A01", 0}, "mis-fired", kTime);
  noteStation(cave, {"A01", 0}, NoteKind::Text, "entrance", kTime);
  const CaveSurvey survey = caveSurveyOf(cave, known);
  // No leg starts or ends at A01.0 now; Compass carries its note on the first leg after it.
  EXPECT_TRUE(
      holdsInOrder(compassDatText(survey.survey), {"A01_0 A01_2 ", "; station 0: entrance\r\n"}));
  const std::vector<Position>& at = survey.survey.sections[0].stations;
  ASSERT_EQ(at.size(), 4u);
  // The height comes from the first leg kept: 10 - 3 = 7, where the dropped shot would have given
  // 10 - 9 = 1.
  EXPECT_DOUBLE_EQ(at[0].up, 7);
  EXPECT_DOUBLE_EQ(at[1].up, 7);
  EXPECT_DOUBLE_EQ(at[1].east, 0);
  // The last leg ends at 4 m depth, so 10 - 4 = 6.
  EXPECT_DOUBLE_EQ(at[3].up, 6);
  ASSERT_TRUE(survey.fix);
  // No station was fixed, so the default fix at A01.0 applies, and it must use the same corrected
  // height as the station list.
  EXPECT_DOUBLE_EQ(survey.fix->at.up, 7);
}

}  // namespace
}  // namespace korbi
