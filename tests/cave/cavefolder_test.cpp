// The cave's folder: sections known by their bytes, survey names given once, transfers stored by
// their hash and never changed, and a folder refused (never overwritten) when it is not what the
// cave needs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/sha256.h"
#include "cave/cavejson.h"
#include "cave/cavetext.h"
#include "support/cavefixture.h"

namespace korbi {
namespace {

using namespace cavetest;
namespace fs = std::filesystem;

// Keeps the order of cave.sections, so comparing the result checks the order of the sections as
// well as their names.
std::vector<std::string> surveysOf(const Cave& cave) {
  std::vector<std::string> names;
  for (const CaveSection& section : cave.sections) names.push_back(section.survey);
  return names;
}

TEST(CaveAdd, AddsOnlyWhatTheCaveLacksAndNamesSurveysOnce) {
  Cave cave{"c", {}, {}, std::nullopt};
  SectionsByBlock known;
  // The second argument is the day in June 2021 and the third the number of legs: line("A01", 2,
  // 4) is listed below as 2021-06-02 with 4 legs.
  const Section a = line("A01", 2, 4);
  const Section b = line("B01", 3, 2);
  // B01 comes first in the transfer but second in the cave: the sections are ordered by date, not
  // by arrival.
  const AddChange first = addTransfer(cave, known, transferOf({b, a}), {1.5, 2, "Ana"});
  EXPECT_EQ(first.addedCount(), 2u);
  EXPECT_EQ(surveysOf(cave), (std::vector<std::string>{"A01", "B01"}));
  EXPECT_EQ(cave.sections[0].legs, 4u);
  EXPECT_EQ(cave.sections[0].details, (SectionDetails{1.5, 2, "Ana"}));

  // The instrument repeats old sections; its memory cleared, a new A01 and an a01 (names taken
  // ignoring letter case) come along with them.
  const Section again = line("A01", 9, 3, 180);
  const Section lower = line("a01", 10, 1);
  // Names are given in date order, not transfer order. The section of 9 June finds A01 taken and
  // becomes A01_2; the one of 10 June, though earlier in the transfer, finds a01 and a01_2 both
  // taken when case is ignored, and becomes a01_3. The empty details passed here must not replace
  // those A01 already has.
  const AddChange second = addTransfer(cave, known, transferOf({a, b, lower, again, a}), {});
  EXPECT_EQ(second.addedCount(), 2u);
  EXPECT_EQ(surveysOf(cave), (std::vector<std::string>{"A01", "B01", "A01_2", "a01_3"}));
  EXPECT_EQ(cave.sections[0].details, (SectionDetails{1.5, 2, "Ana"})) << "kept its details";
  // The report follows the transfer's order and lists a section once for every time it comes, so a
  // is "had" as section 1 and as section 5: 2 added and 3 had make the 5 sections sent.
  EXPECT_EQ(describeAdd(second, cave, "t.dmp"),
            "had   A01     2021-06-02 10:00  4 legs  (section 1, A01, of t.dmp)\n"
            "had   B01     2021-06-03 10:00  2 legs  (section 2, B01, of t.dmp)\n"
            "added a01_3   2021-06-10 10:00  1 leg   (section 3, a01, of t.dmp)\n"
            "added A01_2   2021-06-09 10:00  3 legs  (section 4, A01, of t.dmp)\n"
            "had   A01     2021-06-02 10:00  4 legs  (section 5, A01, of t.dmp)\n"
            "t.dmp: 2 sections added, 3 already in the cave\n");
  // One entry per distinct block, so a, sent three times by now, counts once.
  EXPECT_EQ(known.size(), 4u);

  // Names stay as given: a section removed and added again gets the first free name.
  removeSurvey(cave, "A01");
  // The map still holds A01's block from before, yet the section is added again: the cave's own
  // sections decide what is lacking, not the map. A01_2 and a01_3 are not renumbered when A01 goes
  // or comes back.
  addTransfer(cave, known, transferOf({a}), {});
  EXPECT_EQ(surveysOf(cave), (std::vector<std::string>{"A01", "B01", "A01_2", "a01_3"}));
  // The declination of 500 is refused although a is in the cave already and nothing would be
  // added, so the details are checked whatever the transfer brings.
  EXPECT_THROW(addTransfer(cave, known, transferOf({a}), {0, 500, ""}), CaveError);
}

// While no two sections share a name, the cave depends on the set of sections alone.
TEST(CaveAdd, OrderAndRepeatsDoNotMatter) {
  // A01 and B01 share a day, so their order cannot come from the date alone and must not fall back
  // on which arrived first.
  const std::vector<Section> sections{line("A01", 2, 4), line("B01", 2, 2), line("C01", 1, 3)};
  const auto build = [&](const std::vector<std::vector<Section>>& transfers) {
    Cave cave{"c", {}, {}, std::nullopt};
    SectionsByBlock known;
    for (const auto& transfer : transfers) addTransfer(cave, known, transferOf(transfer), {});
    // Each section names the transfer it came from, and grouping the sections differently gives
    // other transfers with other hashes. Cleared, that field cannot hide that the rest is equal.
    for (CaveSection& section : cave.sections) section.transfer.clear();
    return caveJsonText(cave);
  };
  const std::string once = build({sections});
  EXPECT_EQ(build({{sections[2]}, {sections[1], sections[0]}}), once);
  // Covers a section known beforehand, the whole set sent twice, and one section twice within a
  // single transfer.
  EXPECT_EQ(build({{sections[1]}, sections, sections, {sections[0], sections[0]}}), once);
}

TEST(CaveFolders, SavedAndReadBackWithTheirTransfers) {
  const TempFolder dir;
  const fs::path folder = dir / "cave";
  CaveFolder made = createCaveFolder(folder, "Blue Hole");
  // Opened before any saveCave, so createCaveFolder itself must have written a readable cave.json.
  EXPECT_EQ(openCaveFolder(folder).cave, made.cave);
  try {
    createCaveFolder(folder, "Again");
    ADD_FAILURE() << "a cave made over a cave";
  } catch (const CaveError& error) {
    EXPECT_EQ(error.kind(), CaveError::Kind::Refused);
    EXPECT_NE(std::string(error.what()).find("holds a cave already"), std::string::npos);
  }
  // The folder "other" does not exist yet, so it is the blank name that is refused here.
  EXPECT_THROW(createCaveFolder(dir / "other", " "), CaveError);

  const std::vector<Section> sections{line("A01", 2, 4), line("B01", 3, 2)};
  // The raw bytes are kept beside the decoded transfer because both the stored file's name and its
  // text are worked out from them below.
  const std::vector<std::uint8_t> bytes = sim::encodeTransfer(sections);
  CaveTransfer transfer = decodeCaveTransfer(bytes);
  Cave cave = made.cave;
  // Passing made.sections as the map adds the new blocks to the folder's own known sections, while
  // the cave is changed as a copy. saveCave can then tell the new state from the one the folder
  // was opened with.
  addTransfer(cave, made.sections, transfer, {});
  tieStations(cave, {"A01", 4}, {"B01", 0});
  // A transfer has to be handed over with the first cave that refers to it, since opening the
  // folder checks each section against its stored transfer. Later changes that bring no new
  // transfer leave this argument out.
  saveCave(made, cave, {&transfer, 1});

  // The transfer is kept as the .dmp text of its bytes, named by their hash.
  const fs::path kept = transferPath(folder, sha256Hex(bytes));
  EXPECT_EQ(readWholeFile(kept), toDmpText(bytes));
  const CaveFolder opened = openCaveFolder(folder);
  EXPECT_EQ(opened.cave, cave);
  EXPECT_EQ(opened.sections.size(), 2u);
  EXPECT_EQ(opened.savedText, caveJsonText(cave));

  // Another program wrote the cave meanwhile: nothing is written over its change.
  CaveFolder stale = opened;
  // Both handles start from the same saved state. The save through fresh makes the one held by
  // stale out of date, so stale's save must throw and the new name must stay on disk.
  CaveFolder fresh = openCaveFolder(folder);
  Cave renamed = fresh.cave;
  renamed.name = "Green Hole";
  saveCave(fresh, renamed);
  Cave other = stale.cave;
  untieStations(other, {"A01", 4}, {"B01", 0});
  EXPECT_THROW(saveCave(stale, other), CaveError);
  EXPECT_EQ(openCaveFolder(folder).cave, renamed);
}

TEST(CaveFolders, RefusedNamingWhatIsWrongAndNeverOverwritten) {
  const TempFolder dir;
  const std::vector<Section> sections{line("A01", 2, 4), line("B01", 3, 2)};
  const std::vector<std::uint8_t> bytes = sim::encodeTransfer(sections);
  const std::string hash = sha256Hex(bytes);
  // Builds a sound folder for each case, named after its label, so that damage done in one case
  // cannot reach the next.
  const auto fresh = [&](const std::string& name) {
    const fs::path folder = dir / name;
    CaveFolder made = createCaveFolder(folder, name);
    const CaveTransfer transfer = decodeCaveTransfer(bytes);
    Cave cave = made.cave;
    addTransfer(cave, made.sections, transfer, {});
    saveCave(made, cave, {&transfer, 1});
    return folder;
  };
  // Changes the first occurrence only. If the text is not there, find gives npos and replace
  // throws, so a case cannot pass with its file undamaged. The stream is a temporary, closed at
  // the end of its statement, before the folder is opened.
  const auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readWholeFile(file);
    text.replace(text.find(from), from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  // File is expected where there is no cave to read, Damaged where there is one that does not hold
  // together. The two edits of "2;21;" differ in depth: "2;20;" still reads as a transfer but no
  // longer matches the hash in its name, while "2;x;" cannot be read at all.
  const struct {
    const char* label;
    std::function<void(const fs::path&)> damage;
    CaveError::Kind kind;
    std::string reason;
  } cases[] = {
      {"no cave.json", [](const fs::path& f) { fs::remove(f / "cave.json"); },
       CaveError::Kind::File, "is no cave: it has no cave.json"},
      {"a newer cave.json",
       [&](const fs::path& f) { edit(f / "cave.json", "\"version\": 1", "\"version\": 7"); },
       CaveError::Kind::Damaged, "cave.json: it was written by a newer KOrbi Link"},
      {"its transfer missing", [&](const fs::path& f) { fs::remove(transferPath(f, hash)); },
       CaveError::Kind::Damaged, "comes from the transfer"},
      {"its transfer changed",
       [&](const fs::path& f) { edit(transferPath(f, hash), "2;21;", "2;20;"); },
       CaveError::Kind::Damaged, "does not hold the transfer its name says"},
      {"its transfer no .dmp",
       [&](const fs::path& f) { edit(transferPath(f, hash), "2;21;", "2;x;"); },
       CaveError::Kind::Damaged, "entry 2"},
      {"a block not in its transfer",
       [&](const fs::path& f) {
         // The folder is opened while still sound to learn A01's block. Sixty-four zeros have the
         // form of a hash, so the file still parses and only the search in the transfer fails; the
         // reason quotes the first twelve digits.
         const CaveFolder open = openCaveFolder(f);
         edit(f / "cave.json", open.cave.sections[0].block, std::string(64, '0'));
       },
       CaveError::Kind::Damaged, "section A01's block 000000000000... is not in"},
      {"a section told otherwise than its block",
       [&](const fs::path& f) { edit(f / "cave.json", "\"legs\": 4", "\"legs\": 5"); },
       CaveError::Kind::Damaged, "section A01: cave.json gives its number of legs otherwise"},
      // Never opened to be read: a named pipe or a device would keep the read waiting, or going.
      {"cave.json a folder",
       [](const fs::path& f) {
         fs::remove(f / "cave.json");
         fs::create_directory(f / "cave.json");
       },
       CaveError::Kind::Damaged, "cave.json is not a regular file but a folder"},
      {"its transfer a folder",
       [&](const fs::path& f) {
         fs::remove(transferPath(f, hash));
         fs::create_directory(transferPath(f, hash));
       },
       CaveError::Kind::Damaged, ".dmp is not a regular file but a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path folder = fresh(c.label);
    c.damage(folder);
    // Read after the damage and before the opening, so it shows whether the opening wrote
    // anything. It stays empty where cave.json is missing or a folder, and the comparison below is
    // then skipped.
    const std::string before =
        fs::is_regular_file(folder / "cave.json") ? readWholeFile(folder / "cave.json") : "";
    try {
      openCaveFolder(folder);
      ADD_FAILURE() << "opened";
    } catch (const CaveError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    if (!before.empty()) {
      EXPECT_EQ(readWholeFile(folder / "cave.json"), before);
    }
  }
}

// A cave.json that may not be read says so, and is not taken for a missing one. Run as a user
// the permissions bind (root reads anything).
TEST(CaveFolders, ACaveThatMayNotBeReadSaysSo) {
  const TempFolder dir;
  const fs::path folder = dir / "locked";
  createCaveFolder(folder, "Locked");
  // Only the file is closed, not its folder, so the child can still see that cave.json exists but
  // cannot read it.
  fs::permissions(folder / "cave.json", fs::perms::none);
  // The child may run as another user, who has to be able to pass through the temporary folder to
  // reach the cave.
  fs::permissions(dir.path(), fs::perms::all);
  // Giving up root cannot be taken back within a process, so it is done in a child and the other
  // tests keep their rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves by _exit on every path shown, so no destructor runs in it and the
    // TempFolder it shares with the parent is left to the parent.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    try {
      openCaveFolder(folder);
    } catch (const CaveError& error) {
      const std::string what = error.what();
      ::_exit(error.kind() == CaveError::Kind::File &&
                      what == "permission denied: cannot read " + (folder / "cave.json").string()
                  ? 0
                  : 1);
    }
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Put back before the assertion on the exit status, which would leave the test at once if it
  // failed.
  fs::permissions(folder / "cave.json", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another reason, 2: opened, 3: no other user";
}

// A writer killed before its rename leaves a hidden temporary file beside cave.json or a
// transfer; the next change, made under the folder's lock, removes it and nothing else.
TEST(CaveFolders, TheNextChangeRemovesTemporaryFilesAKilledWriterLeft) {
  const TempFolder dir;
  const fs::path folder = dir / "cave";
  CaveFolder made = createCaveFolder(folder, "Left");
  const CaveTransfer transfer = transferOf({line("A01", 2, 4)});
  Cave cave = made.cave;
  addTransfer(cave, made.sections, transfer, {});
  saveCave(made, cave, {&transfer, 1});
  // A leftover is a dot, the full name of the file being written, another dot and six letters or
  // digits.
  const std::vector<fs::path> left{folder / ".cave.json.Ab3xZ9",
                                   folder / "transfers" / ("." + transfer.hash + ".dmp.q1W2e3")};
  // Near misses that must stay: an ending of five letters, a name without the leading dot, and a
  // right ending on a name that is not a transfer's hash.
  const std::vector<fs::path> kept{folder / ".cave.json.notes", folder / "notes.txt",
                                   folder / "transfers" / ".hidden.dmp.Ab3xZ9"};
  for (const fs::path& file : left) std::ofstream(file) << "cut";
  for (const fs::path& file : kept) std::ofstream(file) << "mine";
  Cave renamed = cave;
  // The change brings no transfer, yet the leftover in the transfers folder has to go as well.
  renamed.name = "Right";
  saveCave(made, renamed);
  for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(openCaveFolder(folder).cave, renamed);
}

// An incomplete transfer's mark is kept in cave.json and checked against the transfer when the
// folder is opened.
TEST(CaveFolders, TheMarkOfAnIncompleteTransferIsKeptAndChecked) {
  const TempFolder dir;
  const fs::path folder = dir / "cave";
  CaveFolder made = createCaveFolder(folder, "Cut");
  CaveTransfer transfer = transferOf({line("A01", 2, 4), line("B01", 3, 2)});
  // Set by hand on a transfer whose two sections are whole, so the mark says cut with 2 decoded
  // and has no stop position.
  transfer.cut = true;
  Cave cave = made.cave;
  addTransfer(cave, made.sections, transfer, {});
  saveCave(made, cave, {&transfer, 1});
  const std::string json = readWholeFile(folder / "cave.json");
  EXPECT_NE(json.find("\"version\": 3,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"incomplete\": [\n    {\"transfer\": \"" + transfer.hash +
                      "\", \"cut\": true, \"decoded\": 2}\n  ],\n"),
            std::string::npos)
      << json;
  EXPECT_EQ(openCaveFolder(folder).cave, cave);

  std::string wrong = json;
  const std::string decoded = "\"decoded\": 2";
  // A count of 1 is well formed, so the file still parses; only the comparison with the stored
  // transfer, which gives 2 sections, shows it to be wrong.
  wrong.replace(wrong.find(decoded), decoded.size(), "\"decoded\": 1");
  std::ofstream(folder / "cave.json", std::ios::binary | std::ios::trunc) << wrong;
  try {
    openCaveFolder(folder);
    ADD_FAILURE() << "opened";
  } catch (const CaveError& error) {
    EXPECT_EQ(error.kind(), CaveError::Kind::Damaged);
    EXPECT_NE(std::string(error.what()).find("the mark of the incomplete transfer"),
              std::string::npos)
        << error.what();
  }
}

// A lock asked for without waiting is refused while another holds the folder, and given once
// that one lets go.
TEST(CaveFolder, ALockWithoutWaitingIsRefusedWhileAnotherHoldsIt) {
  const TempFolder folder;
  // Held through a pointer so that the lock can be let go in the middle of the test. The second
  // request comes from the same process and must be refused all the same.
  auto held = std::make_unique<CaveLock>(folder.path());
  try {
    CaveLock second(folder.path(), CaveLock::Wait::No);
    ADD_FAILURE() << "locked twice";
  } catch (const CaveError& error) {
    EXPECT_EQ(error.kind(), CaveError::Kind::File);
    EXPECT_NE(std::string(error.what()).find("is being changed by another program"),
              std::string::npos)
        << error.what();
  }
  held.reset();
  EXPECT_NO_THROW(CaveLock(folder.path(), CaveLock::Wait::No));
}

}  // namespace
}  // namespace korbi
