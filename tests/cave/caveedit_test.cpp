// The one edit path of a cave: each typed request applied to a copy of the cave, with the label
// an undo history shows, what it did as data and in words, the transfers to store, and refusals
// of one kind that carry what the cave lacks.
#include "cave/caveedit.h"

#include <gtest/gtest.h>

#include "cave/cavehistory.h"
#include "cave/cavesurvey.h"
#include "cave/cavetext.h"
#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;
using Missing = CaveRefusal::Missing;

const LocalDateTime kTime{2026, 12, 16, 14, 5, 30};

// A01 (6 legs east) and B01 (2 legs north) tied at A01.5 = B01.0; a drop on A01.1 and a note on
// A01.2 to take back.
struct Fixture {
  Cave cave{"Blue Hole", {}, {}, std::nullopt};
  SectionsByBlock known;
  Fixture() {
    addTransfer(cave, known, transferOf({line("A01", 2, 6), line("B01", 3, 2, 0)}), {});
    tieStations(cave, {"A01", 5}, {"B01", 0});
    dropLeg(cave, {"A01", 1}, "a repeated shot", kTime);
    noteStation(cave, {"A01", 2}, NoteKind::Lead, "low arch", kTime);
  }
};

TEST(CaveEdit, EachRequestGivesItsLabelItsChangeAndItsWords) {
  const struct {
    CaveRequest request;
    const char* label;
    std::size_t change;  // the alternative of CaveChange it gives
    const char* said;    // the start of its words
  } cases[] = {
      {TieRequest{{"b01", 2}, {"a01", 6}}, "tie A01.6 = B01.2", 1, "tied A01.6 = B01.2\n"},
      {UntieRequest{{"B01", 0}, {"A01", 5}}, "untie A01.5 = B01.0", 1, "untied A01.5 = B01.0\n"},
      {FixRequest{{"a01", 2}, Position{1, 2.5, -3}}, "fix A01.2 at 1.00, 2.50, -3.00", 2,
       "fixed A01.2 at east 1.00, north 2.50, altitude -3.00\n"},
      {FixRequest{{"B01", 1}, std::nullopt}, "fix B01.1", 2, "fixed B01.1 at east 0, north 0"},
      {RemoveSurveyRequest{"b01"}, "remove B01", 3, "removed B01 ("},
      {ChangeDetailsRequest{"a01", {1.5, std::nullopt, "Ana"}}, "details of A01", 4,
       "A01: water level 1.50 m"},
      {DropLegRequest{{"A01", 3}, "mis-fired", kTime}, "drop leg A01.3", 5,
       "corrected A01.3: dropped (mis-fired)\n"},
      {ReplaceReadingRequest{{"a01", 2}, CorrectionKind::DepthIn, 3.456, "lag", kTime},
       "replace depth in of A01.2", 5, "corrected A01.2: depth in 3.00 -> 3.46 (lag)\n"},
      {SplitRequest{{"A01", 3}, std::nullopt, "not closed", kTime}, "split A01 at A01.3", 5,
       "corrected A01.3: split: A01_2 from here (not closed)\ntied A01.3 = A01_2.0\n"},
      {TakeBackRequest{CorrectionKind::Drop, {"a01", 1}, {}}, "take back the drop of A01.1", 5,
       "took back A01.1: dropped (a repeated shot)\n"},
      {NoteRequest{{"B01", 1}, NoteKind::TieOff, "spike", kTime}, "note at B01.1", 6,
       "noted B01.1, tie-off: spike\n"},
      {RemoveNoteRequest{{"a01", 2}}, "remove the note at A01.2", 6,
       "removed the note on A01.2 (lead: low arch)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    const Cave before = f.cave;
    const CaveEdited edited = applyEdit(f.cave, f.known, c.request);
    EXPECT_EQ(edited.label, c.label);
    EXPECT_EQ(edited.change.index(), c.change);
    EXPECT_TRUE(edited.transfers.empty());
    EXPECT_EQ(f.cave, before);
    EXPECT_NE(edited.cave, before);
    EXPECT_EQ(describeChange(edited, f.known).rfind(c.said, 0), 0u)
        << describeChange(edited, f.known);
  }
}

TEST(CaveEdit, ATransferIsAddedWithItsSectionsAndStoredWithTheChange) {
  Fixture f;
  CaveTransfer transfer = transferOf({line("A01", 2, 6), line("C01", 4, 3)});
  const std::string hash = transfer.hash;
  const CaveEdited edited =
      applyEdit(f.cave, f.known, AddTransferRequest{std::move(transfer), "trip.dmp", {2, 0, "Bo"}});
  EXPECT_EQ(edited.label, "add trip.dmp (1 section)");
  ASSERT_EQ(edited.transfers.size(), 1u);
  EXPECT_EQ(edited.transfers[0].hash, hash);
  ASSERT_EQ(edited.cave.sections.size(), 3u);
  EXPECT_EQ(edited.cave.sections[2].details, (SectionDetails{2, 0, "Bo"}));
  EXPECT_EQ(f.known.count(edited.cave.sections[2].block), 1u);
  EXPECT_TRUE(holdsInOrder(describeChange(edited, f.known),
                           {"had   A01", "added C01", "trip.dmp: 1 section added, 1 already"}));

  // A section the cave has already is no change, though the request is taken.
  const CaveEdited again =
      applyEdit(edited.cave, f.known, AddTransferRequest{transferOf({line("C01", 4, 3)}), "c", {}});
  EXPECT_EQ(again.label, "add c (0 sections)");
  EXPECT_EQ(again.cave, edited.cave);
}

// A split taken back by the survey it made gives the cave as it was.
TEST(CaveEdit, ASplitTakenBackByItsSurvey) {
  Fixture f;
  const CaveEdited split =
      applyEdit(f.cave, f.known, SplitRequest{{"A01", 3}, std::string("Far"), "r", kTime});
  const CaveEdited back =
      applyEdit(split.cave, f.known, TakeBackRequest{CorrectionKind::Split, {}, "far"});
  EXPECT_EQ(back.label, "take back the split of Far");
  EXPECT_EQ(back.cave, f.cave);
  EXPECT_TRUE(
      holdsInOrder(describeChange(back, f.known),
                   {"took back A01.3: split: Far from here (r)\n", "untied A01.3 = Far.0"}));
}

TEST(CaveEdit, RefusalsSayWhatTheCaveLacks) {
  const struct {
    CaveRequest request;
    const char* reason;  // the whole refusal: no hint of where to look
    Missing missing;
    const char* named;
  } cases[] = {
      {TieRequest{{"A01", 0}, {"Z01", 0}}, "no survey Z01 in the cave", Missing::Survey, "Z01"},
      {RemoveSurveyRequest{"z01"}, "no survey z01 in the cave", Missing::Survey, "z01"},
      {ChangeDetailsRequest{"Q", {}}, "no survey Q in the cave", Missing::Survey, "Q"},
      {TakeBackRequest{CorrectionKind::Split, {}, "Z01"}, "no survey Z01 in the cave",
       Missing::Survey, "Z01"},
      {UntieRequest{{"b01", 1}, {"A01", 2}}, "there is no tie A01.2 = B01.1", Missing::Tie,
       "A01.2 = B01.1"},
      {TakeBackRequest{CorrectionKind::Heading, {"A01", 2}, {}},
       "A01 leg 2 (A01.2 to A01.3) has no heading correction", Missing::Correction, "A01.2"},
      {TakeBackRequest{CorrectionKind::Drop, {"a01", 3}, {}},
       "A01 leg 3 (A01.3 to A01.4) is not dropped", Missing::Correction, "A01.3"},
      {RemoveNoteRequest{{"B01", 1}}, "B01.1 has no note", Missing::Note, "B01.1"},
      {TieRequest{{"A01", 2}, {"A01", 9}}, "A01 has the stations 0 to 6: there is no station A01.9",
       Missing::Nothing, ""},
      {DropLegRequest{{"A01", 6}, "r", kTime},
       "A01.6 is the last station of A01, where no leg starts: a leg is named by the station it "
       "starts from, A01.0 to A01.5",
       Missing::Nothing, ""},
      {ReplaceReadingRequest{{"A01", 0}, CorrectionKind::Length, 1000, "r", kTime},
       "the length 1000 is not more than 0 and less than 1000 metres", Missing::Nothing, ""},
      {AddTransferRequest{transferOf({}), "empty.dmp", {}},
       "empty.dmp holds no survey section; nothing was added", Missing::Nothing, ""},
      {AddTransferRequest{decodeCaveTransfer({}), "nothing.dmp", {}},
       "nothing.dmp holds no survey section; nothing was added", Missing::Nothing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Fixture f;
    try {
      applyEdit(f.cave, f.known, c.request);
      ADD_FAILURE() << "not refused";
    } catch (const CaveRefusal& refusal) {
      EXPECT_EQ(std::string(refusal.what()), c.reason);
      EXPECT_EQ(refusal.kind(), CaveError::Kind::Refused);
      EXPECT_EQ(refusal.missing(), c.missing);
      EXPECT_EQ(refusal.named(), c.named);
    }
  }
}

// What a surveyor typed into a section (corrections with their reasons, notes, a survey split off
// with its own team) is named before a removal would throw it away, and goes only when told; an
// undo brings all of it back.
TEST(CaveEdit, ARemovalNamesTheTypedWorkItWouldDiscardAndIsMadeOnlyWhenTold) {
  Fixture f;
  replaceReading(f.cave, {"A01", 3}, CorrectionKind::Heading, 270, "the wrong way round", kTime);
  splitSurvey(f.cave, {"A01", 4}, std::string("Far"), "not closed", kTime);
  changeDetails(f.cave, "Far", {std::nullopt, std::nullopt, std::string("Bo")});
  const Cave before = f.cave;

  const TypedWork work = typedWorkOf(f.cave, "a01");
  ASSERT_EQ(work.corrections.size(), 2u);
  EXPECT_EQ(work.corrections[0].target, (CaveStation{"A01", 1}));
  EXPECT_EQ(work.corrections[0].correction.reason, "a repeated shot");
  EXPECT_EQ(work.corrections[1].correction.kind, CorrectionKind::Heading);
  ASSERT_EQ(work.notes.size(), 1u);
  EXPECT_EQ(work.notes[0].note.text, "low arch");
  ASSERT_EQ(work.splits.size(), 1u);
  EXPECT_EQ(work.splits[0].survey, "Far");
  EXPECT_EQ(work.splits[0].at, (CaveStation{"A01", 4}));
  EXPECT_EQ(work.splits[0].details.team, "Bo");
  EXPECT_TRUE(typedWorkOf(f.cave, "B01").empty());
  EXPECT_THROW(typedWorkOf(f.cave, "Far"), CaveRefusal);

  try {
    applyEdit(f.cave, f.known, RemoveSurveyRequest{"a01"});
    ADD_FAILURE() << "removed without being told";
  } catch (const DiscardRefusal& refusal) {
    EXPECT_EQ(refusal.survey(), "A01");
    EXPECT_EQ(refusal.work().corrections.size(), 2u);
    EXPECT_EQ(refusal.work().splits.size(), 1u);
    EXPECT_TRUE(holdsInOrder(refusal.what(),
                             {"removing A01 would discard what was typed into it",
                              "\n  A01.1      dropped (a repeated shot), 2026-12-16 14:05:30\n",
                              "  A01.3      heading replaced by 270 (the wrong way round), ",
                              "  A01.2      lead note: low arch, ",
                              "  A01.4      the survey Far split off here (not closed), ",
                              "team \"Bo\"\n", "nothing was removed"}));
  }
  EXPECT_EQ(f.cave, before);

  const CaveEdited removed = applyEdit(f.cave, f.known, RemoveSurveyRequest{"A01", true});
  EXPECT_EQ(removed.cave.sections.size(), 1u);
  EXPECT_TRUE(removed.cave.ties.empty());
  EXPECT_EQ(std::get<RemoveChange>(removed.change).discarded.notes.size(), 1u);
  EXPECT_TRUE(holdsInOrder(describeChange(removed, f.known),
                           {"removed A01 (", "untied A01.4 = Far.0\n", "untied B01.0 = Far.1\n",
                            "discarded what was typed into it:\n  A01.1      dropped",
                            "the survey Far split off here"}));
  CaveHistory history(f.cave);
  history.record(removed.cave, removed.label);
  EXPECT_EQ(history.undo(), before);
}

// A transfer cut before its end marker, or whose decoding stopped early, is refused saying which
// sections did not arrive; told to, the edit takes the sections that decoded and the cave keeps
// the transfer's mark until no section comes from it, or its bytes arrive whole.
TEST(CaveEdit, AnIncompleteTransferIsAddedOnlyWhenToldAndStaysMarked) {
  const std::vector<Section> sections{line("C01", 4, 3), line("D01", 5, 2), line("E01", 6, 2)};
  const std::vector<std::uint8_t> whole = sim::encodeTransfer(sections);
  CaveTransfer cut = decodeCaveTransfer(whole);
  cut.cut = true;
  std::vector<std::uint8_t> bad = whole;
  // The second section's direction byte, after its start, five date bytes and its name.
  bad[sim::encodeTransfer(std::vector<Section>{sections[0]}).size() + 9] = 7;
  const CaveTransfer stopped = decodeCaveTransfer(bad);
  const struct {
    const char* label;
    const CaveTransfer& transfer;
    std::size_t added;
    const char* words;
  } cases[] = {
      {"cut", cut, 3,
       "its read ended before the instrument's end marker: sections 1 to 3 decoded; any section "
       "after section 3"},
      {"stopped", stopped, 1,
       "its decoding stopped at byte 83, in section 2 (116 bytes not decoded): section 1 decoded; "
       "section 2 and any after it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    const Cave before = f.cave;
    try {
      applyEdit(f.cave, f.known, AddTransferRequest{c.transfer, "trip.dmp", {}});
      ADD_FAILURE() << "added without being told";
    } catch (const IncompleteRefusal& refusal) {
      EXPECT_EQ(refusal.source(), "trip.dmp");
      EXPECT_EQ(refusal.gap().decoded, c.added);
      EXPECT_EQ(refusal.gap().transfer, c.transfer.hash);
      EXPECT_TRUE(holdsInOrder(refusal.what(), {"trip.dmp is incomplete: ", c.words,
                                                " did not arrive; nothing was added"}));
    }
    EXPECT_EQ(f.cave, before);

    const CaveEdited taken =
        applyEdit(f.cave, f.known, AddTransferRequest{c.transfer, "trip.dmp", {}, true});
    EXPECT_EQ(taken.cave.sections.size(), 2 + c.added);
    ASSERT_EQ(taken.cave.incomplete.size(), 1u);
    EXPECT_EQ(taken.cave.incomplete[0], *incompletenessOf(c.transfer));
    EXPECT_TRUE(holdsInOrder(describeChange(taken, f.known),
                             {"trip.dmp: " + std::to_string(c.added) + " section",
                              "\ntrip.dmp is incomplete: ", c.words}));
    EXPECT_NE(caveShowText(taken.cave, caveSurveyOf(taken.cave, f.known))
                  .find("Transfers that arrived incomplete"),
              std::string::npos);

    // The mark goes with the last section that came from the transfer.
    Cave removed = taken.cave;
    removeSurvey(removed, "C01");
    if (c.added > 1) {
      EXPECT_EQ(removed.incomplete.size(), 1u);
      removeSurvey(removed, "D01");
      removeSurvey(removed, "E01");
    }
    EXPECT_TRUE(removed.incomplete.empty());
  }

  // The bytes of the cut transfer, read whole this time: the mark goes.
  Fixture f;
  const CaveEdited taken = applyEdit(f.cave, f.known, AddTransferRequest{cut, "cut.dmp", {}, true});
  const CaveEdited completed =
      applyEdit(taken.cave, f.known, AddTransferRequest{decodeCaveTransfer(whole), "w.dmp", {}});
  EXPECT_TRUE(completed.cave.incomplete.empty());
  EXPECT_NE(describeChange(completed, f.known).find("it is no longer marked incomplete"),
            std::string::npos);
}

// A station picked on a drawing is the cave's station of that survey; checked against the cave,
// it is named as the cave names it.
TEST(CaveEdit, StationsPickedAndChecked) {
  Fixture f;
  splitSurvey(f.cave, {"A01", 3}, std::nullopt, "r", kTime);
  const CaveSurvey survey = caveSurveyOf(f.cave, f.known);
  EXPECT_EQ(caveStationOf(survey, {1, 2}), (CaveStation{"A01_2", 2}));
  EXPECT_EQ(surveyStationOf(f.cave, caveStationOf(survey, {1, 2})), (SurveyStation{1, 2}));
  EXPECT_THROW(caveStationOf(survey, {1, 4}), CaveRefusal);
  EXPECT_THROW(caveStationOf(survey, {3, 0}), CaveRefusal);
  EXPECT_EQ(checkedStation(f.cave, {"a01_2", 3}), (CaveStation{"A01_2", 3}));
  EXPECT_THROW(checkedStation(f.cave, {"A01", 4}), CaveRefusal);
}

}  // namespace
}  // namespace korbi
