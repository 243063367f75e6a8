// The cave's undo history: states with a label per change, undo and redo, a change after an undo
// dropping what was undone; and a seeded run of random changes undone in full giving back the
// exports byte for byte, the transfers never touched.
#include "cave/cavehistory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "cave/cavejson.h"
#include "cave/cavesurvey.h"
#include "presentation/caveexport.h"
#include "presentation/compassexport.h"
#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;
namespace fs = std::filesystem;

// Every change is given this one time instead of the clock's, so the same seed gives the same
// notes and corrections.
const LocalDateTime kTime{2026, 12, 16, 14, 5, 30};

TEST(CaveHistory, UndoesAndRedoesUnderTheChangesLabels) {
  Cave cave{"c", {}, {}, std::nullopt};
  SectionsByBlock known;
  addTransfer(cave, known, transferOf({line("A01", 2, 4), line("B01", 3, 2)}), {});
  // The history starts with this state and no label, so there is nothing to undo until a change is
  // recorded.
  CaveHistory history(cave);
  EXPECT_FALSE(history.canUndo());
  EXPECT_EQ(history.undoLabel(), "");
  // Addresses are compared, not values: with nothing to undo, the very state held as current is
  // returned.
  EXPECT_EQ(&history.undo(), &history.current());  // nothing to undo: the state stays

  Cave tied = cave;
  tieStations(tied, {"A01", 4}, {"B01", 0});
  EXPECT_TRUE(history.record(tied, "Tie A01.4 to B01.0"));
  // The label goes with the refused state: after the next undo the undo label is still "Tie A01.4
  // to B01.0".
  EXPECT_FALSE(history.record(tied, "Tie again"));  // no change, nothing kept
  Cave turned = tied;
  replaceReading(turned, {"A01", 1}, CorrectionKind::Heading, 270, "wrong way round", kTime);
  history.record(turned, "Replace heading of A01.1");
  EXPECT_EQ(history.undoLabel(), "Replace heading of A01.1");

  // A label belongs to the step between two states. Undoing the heading moves its label to the
  // redo side and brings up the tie's label for the next undo.
  EXPECT_EQ(history.undo(), tied);
  EXPECT_EQ(history.redoLabel(), "Replace heading of A01.1");
  EXPECT_EQ(history.undoLabel(), "Tie A01.4 to B01.0");
  EXPECT_EQ(history.undo(), cave);
  EXPECT_FALSE(history.canUndo());
  EXPECT_EQ(history.redo(), tied);

  // A change after an undo drops the change undone.
  Cave noted = tied;
  noteStation(noted, {"B01", 2}, NoteKind::Lead, "sump", kTime);
  // Recorded while the heading change is still waiting to be redone, which is what empties the
  // redo side.
  history.record(noted, "Note on B01.2");
  EXPECT_FALSE(history.canRedo());
  EXPECT_EQ(history.redoLabel(), "");
  EXPECT_EQ(history.undo(), tied);
  EXPECT_EQ(history.redo(), noted);
  // At the newest state redo returns that state again, as undo does at the oldest.
  EXPECT_EQ(history.redo(), noted);
}

// Every file the folder's cave gives, by name.
std::map<std::string, std::string> exportsOf(const CaveFolder& folder) {
  // The survey texts come from the folder's cave in memory but cave.json from the disk, so the
  // cave has to be saved before this is called for the five to describe one state.
  const ExportSurvey survey = caveSurveyOf(folder.cave, folder.sections).survey;
  return {{"cave.json", readWholeFile(caveJsonPath(folder.folder))},
          {"svx", survexText(survey)},
          {"th", therionText(survey)},
          {"dat", compassDatText(survey)},
          {"csv", csvText(survey)}};
}

// The transfers of the folder, by name, each checked against the hash it is named by.
std::map<std::string, std::string> transfersOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Every entry is read, so a stray file in the folder would show up too. The stem, the name
  // without .dmp, must equal the hash of the bytes read back.
  for (const auto& entry : fs::directory_iterator(folder / "transfers")) {
    EXPECT_EQ(readCaveTransfer(entry.path()).hash, entry.path().stem().string());
    files[entry.path().filename().string()] = readWholeFile(entry.path());
  }
  return files;
}

// A random change of the cave, or a refusal: picks a kind of change and a station or leg of
// some survey; most are taken, some refused (a leg dropped twice, a station without a note).
std::string randomChange(Cave& cave, SectionsByBlock& known,
                         const std::vector<CaveTransfer>& transfers, std::mt19937& random) {
  const std::vector<CavePart> parts = caveParts(cave);
  // Deletions can empty the cave, and then there is no part to pick from; the first transfer is
  // put back so the run can go on.
  if (parts.empty()) {
    addTransfer(cave, known, transfers[0], {});
    return "Add the first transfer";
  }
  // Gives 0 to n - 1 and needs n above 0, since n - 1 would otherwise wrap round to the largest
  // number.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const auto station = [&] {
    const CavePart& part = parts[pick(parts.size())];
    // A part of n legs has n + 1 stations: with 8 legs, 0 to 8.
    return CaveStation{part.survey, pick(part.legs + 1)};
  };
  const auto leg = [&] {
    const CavePart& part = parts[pick(parts.size())];
    // A leg is named by the station it starts from, so the last station is left out: with 8 legs,
    // 0 to 7.
    return CaveStation{part.survey, pick(part.legs)};
  };
  // The value and the reason are drawn before the kind is chosen, whether or not that kind uses
  // them.
  const double value = std::uniform_real_distribution<double>(1, 350)(random);
  const std::string reason = "reason " + std::to_string(pick(100));
  // Gives 0 to 13. Replacing and tying have two numbers each and so come up twice as often; 11 has
  // no case of its own and falls to the details.
  switch (pick(14)) {
    case 12: {
      const std::string survey = parts[pick(parts.size())].survey;
      removeSurvey(cave, survey);
      return "Delete " + survey;
    }
    case 13: {
      const std::size_t k = pick(transfers.size());
      addTransfer(cave, known, transfers[k], {1, 2, "Cy"});
      return "Add transfer " + std::to_string(k);
    }
    case 0: {
      const CaveStation at = leg();
      dropLeg(cave, at, reason, kTime);
      return "Drop " + stationText(at);
    }
    case 1:
    case 2: {
      const CaveStation at = leg();
      const CorrectionKind kinds[] = {CorrectionKind::Length, CorrectionKind::Heading,
                                      CorrectionKind::DepthIn, CorrectionKind::DepthOut};
      const CorrectionKind kind = kinds[pick(4)];
      // A heading takes the value as drawn, 1 to 350; lengths and depths take a tenth of it, 0.1
      // to 35.
      replaceReading(cave, at, kind, kind == CorrectionKind::Heading ? value : value / 10, reason,
                     kTime);
      return "Replace " + std::string(correctionWord(kind)) + " of " + stationText(at);
    }
    case 3: {
      const CaveStation at = station();
      splitSurvey(cave, at, std::nullopt, reason, kTime);
      return "Split at " + stationText(at);
    }
    case 4: {
      // The first split found is taken back. Only when there is none is a drop tried, on a random
      // leg that may well have none.
      for (const CavePart& part : parts) {
        if (part.split) {
          removeSplit(cave, part.survey);
          return "Take back the split " + part.survey;
        }
      }
      const CaveStation at = leg();
      removeCorrection(cave, CorrectionKind::Drop, at);
      return "Take back the drop of " + stationText(at);
    }
    case 5: {
      const CaveStation at = station();
      noteStation(cave, at, static_cast<NoteKind>(pick(3)), "note " + reason, kTime);
      return "Note on " + stationText(at);
    }
    case 6: {
      const CaveStation at = station();
      removeNote(cave, at);
      return "Remove the note on " + stationText(at);
    }
    case 7:
    case 8: {
      // Two statements fix which station is drawn first; as arguments of one call, their order
      // would be up to the compiler. Both may be the same station.
      const CaveStation a = station();
      const CaveStation b = station();
      tieStations(cave, a, b);
      return "Tie " + stationText(a) + " to " + stationText(b);
    }
    case 9: {
      if (cave.ties.empty()) throw CaveRefusal("no tie");
      // A copy, because untying changes the list the tie was picked from.
      const CaveTie tie = cave.ties[pick(cave.ties.size())];
      untieStations(cave, tie.first, tie.second);
      return "Untie";
    }
    case 10: {
      const CaveStation at = station();
      // Half the time no position is given, so a fix with a station alone is tried too.
      fixStation(cave, at, pick(2) ? std::optional<Position>() : Position{value, -value, 5});
      return "Fix " + stationText(at);
    }
    default: {
      const std::string survey = parts[pick(parts.size())].survey;
      changeDetails(cave, survey, {value / 100, value / 10 - 20, "Team " + reason});
      return "Details of " + survey;
    }
  }
}

TEST(CaveHistory, ASeededRunOfRandomChangesUndoneInFullGivesBackEveryExport) {
  const TempFolder dir;
  CaveFolder folder = createCaveFolder(dir / "cave", "Blue Hole");
  Cave cave = folder.cave;
  std::vector<CaveTransfer> transfers{transferOf({line("A01", 2, 8), line("B01", 3, 5, 0)}),
                                      transferOf({line("C01", 4, 6, 180), line("D01", 5, 1, 270)})};
  addTransfer(cave, folder.sections, transfers[0], {10, 2.5, "Ana"});
  addTransfer(cave, folder.sections, transfers[1], {12, 0, ""});
  tieStations(cave, {"A01", 8}, {"B01", 0});
  replaceReading(cave, {"C01", 2}, CorrectionKind::Length, 4.2, "tape slipped", kTime);
  // Both transfers are stored here, once. The saves in the run pass none, even after a deleted
  // survey is added again, and rely on these files staying in place.
  saveCave(folder, cave, transfers);
  const std::map<std::string, std::string> start = exportsOf(folder);
  const std::map<std::string, std::string> kept = transfersOf(folder.folder);
  ASSERT_EQ(kept.size(), 2u);

  // All three runs use the same folder. Each ends back at the starting state, which the next one
  // takes as its first.
  for (const unsigned seed : {1u, 22u, 333u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    CaveHistory history(folder.cave);
    std::size_t taken = 0;
    std::set<std::string> kinds;  // the first word of every change taken
    for (int i = 0; i < 300; ++i) {
      // Changed as a copy, so a change refused halfway leaves the history's state whole.
      Cave changed = history.current();
      try {
        const std::string label = randomChange(changed, folder.sections, transfers, random);
        if (history.record(changed, label)) {
          ++taken;
          kinds.insert(label.substr(0, label.find(' ')));
        }
        // Saved at every step that is not refused, so a state the history accepts but the folder
        // would not take is found at the step that made it.
        saveCave(folder, history.current());
      } catch (const CaveError& error) {
        // A refusal is an expected answer to a random change. Any other kind would mean that a
        // change led to a cave or folder that no longer holds together.
        ASSERT_EQ(error.kind(), CaveError::Kind::Refused) << error.what();
      }
      // Now and then step back and redo, or leave the undone part to be dropped.
      if (i % 17 == 5) history.undo();
      // The redo comes four steps after the undo and finds something only if none of the changes
      // tried in between was recorded, so both a redo and a dropped one can occur.
      if (i % 17 == 9) history.redo();
    }
    EXPECT_GT(taken, 100u);
    // Each of the twelve kinds of change must have been taken at least once, or the full undo
    // below would prove less than it seems to.
    EXPECT_EQ(kinds, (std::set<std::string>{"Add", "Delete", "Details", "Drop", "Fix", "Note",
                                            "Remove", "Replace", "Split", "Take", "Tie", "Untie"}));
    EXPECT_TRUE(hasCorrections(history.current()));
    // What the cave holds reads back as it is.
    EXPECT_EQ(openCaveFolder(folder.folder).cave, history.current());
    while (history.canUndo()) history.undo();
    // Undoing changes only the history in memory; the save brings cave.json back to the start
    // before the exports are compared.
    saveCave(folder, history.current());
    EXPECT_EQ(exportsOf(folder), start);
    EXPECT_EQ(transfersOf(folder.folder), kept);
  }
}

}  // namespace
}  // namespace korbi
