/*
 * Stores transfers as .dmp files in a temporary folder and checks their names, their content and
 * what is left in the folder. archiveTransfer does it in one call; ArchiveWriter takes the bytes
 * as they arrive and settles the file in finish(). Both must give the same results, including the
 * rule that a transfer equal to the newest complete one of its serial is not stored twice. The
 * names carry time, serial, copy number and the incomplete mark, and listArchive reads these back
 * from them. File names depend on local time, so the fixture sets the time zone before each of its
 * tests and restores it afterwards.
 */
#include "transferarchive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../../bench/survey_fixture.h"
#include "dmpformat.h"
#include "fileio.h"

namespace korbi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

// 2024-05-01 13:45:02 UTC, which is 15:45:02 in Paris (summer time).
const system_clock::time_point kMay1 = sys_days{2024y / 5 / 1} + 13h + 45min + 2s;

// A temporary folder, and local time fixed to Paris's rules (no time zone database needed).
class TransferArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied into a string, because the setenv below may invalidate the pointer from
    // getenv.
    if (tz != nullptr) savedTz_ = tz;
    // In this notation the minus sign means east of Greenwich: CET is UTC+1, and summer time runs
    // from the last Sunday of March to the last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    std::string pattern = (fs::temp_directory_path() / "korbi-archive-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // string and holds the real path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // An unset TZ and an empty one are different settings; the optional tells them apart, so each
    // is restored as it was.
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Hidden files are included, so a leftover temporary file shows up in the counts. The set sorts
  // the names, which makes comparisons independent of the folder's order.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  fs::path dir_;
  std::optional<std::string> savedTz_;
};

// Letters, digits, ".", "_" and "-" of the serial are kept; each other byte becomes "_", so the
// two bytes of an accented letter give "__". An empty serial is written as "unknown". The hour
// follows the season: 13:45:02 UTC in May becomes 154502, two hours on, and 08:05:09 in January
// becomes 090509, one hour on.
TEST_F(TransferArchive, NameComesFromTheLocalTimeTheSerialAndTheMark) {
  struct Case {
    std::string serial;
    system_clock::time_point readAt;
    bool complete;
    std::string expected;
  };
  const system_clock::time_point january = sys_days{2024y / 1 / 15} + 8h + 5min + 9s;
  const std::vector<Case> cases{
      {"KRB-0001", kMay1, true, "2024-05-01_154502_KRB-0001.dmp"},
      {"KRB-0001", january, true, "2024-01-15_090509_KRB-0001.dmp"},
      {"", kMay1, true, "2024-05-01_154502_unknown.dmp"},
      {"a/b c.D_e-9", kMay1, true, "2024-05-01_154502_a_b_c.D_e-9.dmp"},
      {"Caf\xC3\xA9", kMay1, true, "2024-05-01_154502_Caf__.dmp"},
      {"..", kMay1, true, "2024-05-01_154502_...dmp"},
      {"KRB-0001", kMay1, false, "2024-05-01_154502_KRB-0001_incomplete.dmp"},
  };
  const Bytes transfer{2, 0, 200, 255, 3};
  int index = 0;
  for (const Case& c : cases) {
    // Each case has its own folder, so a name taken by an earlier case cannot add a copy number.
    SCOPED_TRACE(c.expected);
    // A folder that does not exist yet is made.
    const fs::path folder = dir_ / std::to_string(++index) / "transfers";
    const ArchiveResult result = archiveTransfer(folder, transfer, c.serial, c.readAt, c.complete);
    EXPECT_EQ(result.file, folder / c.expected);
    EXPECT_FALSE(result.alreadyArchived);
    EXPECT_EQ(readWholeFile(result.file), toDmpText(transfer));
    // One entry means the dump alone, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST_F(TransferArchive, TakenNamesGetANumberBeforeTheIncompleteMarkAndAreNeverReplaced) {
  // Someone else's file holds the first name already.
  std::ofstream(dir_ / "2024-05-01_154502_KRB.dmp") << "kept";
  // Each transfer in a loop has a different byte, otherwise it would count as already archived and
  // get no new name.
  std::vector<std::string> files;
  for (std::uint8_t value = 1; value <= 3; ++value) {
    files.push_back(archiveTransfer(dir_, Bytes{value}, "KRB", kMay1, true).file.filename());
  }
  // Incomplete files are numbered apart from complete ones: the first gets no number although
  // complete copies up to 4 exist.
  for (std::uint8_t value = 1; value <= 2; ++value) {
    files.push_back(archiveTransfer(dir_, Bytes{value}, "KRB", kMay1, false).file.filename());
  }
  EXPECT_EQ(files, (std::vector<std::string>{
                       "2024-05-01_154502_KRB_2.dmp", "2024-05-01_154502_KRB_3.dmp",
                       "2024-05-01_154502_KRB_4.dmp", "2024-05-01_154502_KRB_incomplete.dmp",
                       "2024-05-01_154502_KRB_2_incomplete.dmp"}));
  EXPECT_EQ(readWholeFile(dir_ / "2024-05-01_154502_KRB.dmp"), "kept");
  EXPECT_EQ(readWholeFile(dir_ / files[2]), "3;");
  // The foreign file plus the five stored here.
  EXPECT_EQ(names().size(), 6u);  // no temporary file left
}

// The steps build on each other in one folder, so their order matters. Transfer a is stored again
// after b, because only the newest complete file is compared and that is b by then. The later
// incomplete a does not take that place, so the next a is matched with the file of 15:45:32.
// Within one second the higher copy number is the newer. Serial "S1_3" makes a name that also
// reads as copy 3 of "S1", and must still be matched with its own transfers.
TEST_F(TransferArchive, OnlyTheNewestCompleteTransferOfTheSameSerialIsNotStoredAgain) {
  struct Step {
    const char* what;
    Bytes transfer;
    std::string serial;
    bool complete;
    seconds later;          // after the first read
    std::string expected;   // the file named in the result
    bool alreadyArchived;
  };
  const Bytes a{1, 2, 3};
  const Bytes b{1, 2, 4};
  const std::vector<Step> steps{
      {"first", a, "S1", true, 0s, "2024-05-01_154502_S1.dmp", false},
      {"the same again", a, "S1", true, 10s, "2024-05-01_154502_S1.dmp", true},
      {"a different one", b, "S1", true, 20s, "2024-05-01_154522_S1.dmp", false},
      {"the first again, now older", a, "S1", true, 30s, "2024-05-01_154532_S1.dmp", false},
      {"identical but incomplete", a, "S1", false, 40s, "2024-05-01_154542_S1_incomplete.dmp",
       false},
      {"an incomplete one in between is not the newest complete", a, "S1", true, 50s,
       "2024-05-01_154532_S1.dmp", true},
      {"another instrument", a, "S2", true, 50s, "2024-05-01_154552_S2.dmp", false},
      {"same second, different", b, "S1", true, 60s, "2024-05-01_154602_S1.dmp", false},
      {"same second, the copy number tells the newest", a, "S1", true, 60s,
       "2024-05-01_154602_S1_2.dmp", false},
      {"and that copy is found", a, "S1", true, 60s, "2024-05-01_154602_S1_2.dmp", true},
      {"a serial that ends like a copy number", a, "S1_3", true, 70s,
       "2024-05-01_154612_S1_3.dmp", false},
      {"finds its own transfer", a, "S1_3", true, 80s, "2024-05-01_154612_S1_3.dmp", true},
  };
  // In one go, and as a read does it: written while the bytes arrive, the last ones (a marker's
  // possible start) handed over only at the end.
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in one go");
    // The second pass starts from an empty folder; otherwise files of the first would change which
    // steps find a duplicate.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      ArchiveResult result;
      if (streamed) {
        ArchiveWriter writer(dir_, step.serial, kMay1 + step.later);
        writer.add(std::span(step.transfer).first(1));
        writer.add(std::span(step.transfer).subspan(1, 1));
        // finish() gets the whole transfer, not just the rest: two bytes were added before, and
        // the third reaches the writer only here.
        result = writer.finish(step.transfer, step.complete);
      } else {
        result = archiveTransfer(dir_, step.transfer, step.serial, kMay1 + step.later,
                                 step.complete);
      }
      EXPECT_EQ(result.file, dir_ / step.expected);
      EXPECT_EQ(result.alreadyArchived, step.alreadyArchived);
      EXPECT_EQ(parseDmpText(readWholeFile(result.file)), step.transfer);
    }
    // Of the twelve steps four find their transfer already archived, which leaves eight files.
    EXPECT_EQ(names().size(), 8u);  // and no temporary file
  }
}

// The bytes collect in a hidden temporary file, which gets its final name in finish(). A writer
// destroyed before that removes the file, so a broken read leaves no partial dump under a normal
// name.
TEST_F(TransferArchive, AStreamedTransferIsKeptWholeOrNotAtAll) {
  const Bytes survey = bench::surveyTransfer(40, 150);
  {
    ArchiveWriter writer(dir_, "S1", kMay1);
    // The condition holds back the last block, as a read that stops midway would.
    for (std::size_t at = 0; at + 4096 < survey.size(); at += 4096)
      writer.add(std::span(survey).subspan(at, 4096));
    EXPECT_EQ(names().size(), 1u);  // the temporary file, hidden
    EXPECT_EQ(names().begin()->front(), '.');
  }
  EXPECT_TRUE(names().empty()) << "an unfinished read leaves nothing behind";

  ArchiveWriter writer(dir_, "S1", kMay1);
  // This time all bytes are added before finish(), with the last block cut to what remains, so
  // that finish() has nothing left to append.
  for (std::size_t at = 0; at < survey.size(); at += 4096)
    writer.add(std::span(survey).subspan(at, std::min<std::size_t>(4096, survey.size() - at)));
  const ArchiveResult kept = writer.finish(survey, true);
  EXPECT_EQ(readWholeFile(kept.file), toDmpText(survey));
  EXPECT_EQ(names(), std::set<std::string>{"2024-05-01_154502_S1.dmp"});

  // The next read of the same instrument knows this one.
  const ArchiveWriter next(dir_, "S1", kMay1 + 1h);
  // The earlier file is known before any byte is added.
  EXPECT_EQ(next.previousFile(), kept.file);

  // A folder that cannot be made: finish() says why, as archiving in one go does.
  const fs::path blocked = dir_ / "blocked";
  std::ofstream(blocked) << "a file";
  // The parent is a regular file, so the folder cannot be made. The constructor and add() must not
  // throw for this; the error waits until finish().
  ArchiveWriter nowhere(blocked / "transfers", "S1", kMay1);
  nowhere.add(survey);
  EXPECT_THROW(nowhere.finish(survey, true), FileError);
}

// An entry is listed when its name fits the archive's pattern, even if its content cannot be read;
// it then has 0 bytes, 0 sections and a problem text. Newer times come first, and within the same
// second copy 2 stands before copy 1, which is the file without a number.
TEST_F(TransferArchive, ListingIsNewestFirstAndReportsWhatItCannotRead) {
  const Bytes survey = bench::surveyTransfer(3, 5);
  // Without its last 20 bytes the third section is no longer whole, so the listing counts 2
  // sections instead of 3.
  const Bytes cut(survey.begin(), survey.end() - 20);
  archiveTransfer(dir_, survey, "KRB-1", kMay1, true);
  archiveTransfer(dir_, cut, "KRB-1", kMay1 + 1h, false);
  archiveTransfer(dir_, Bytes{}, "", kMay1 + 1h, true);
  archiveTransfer(dir_, Bytes{9}, "", kMay1 + 1h, true);
  std::ofstream(dir_ / "2024-05-02_100000_KRB-1.dmp") << "not a dump";
  // The link's target does not exist, so the name is valid but opening it fails.
  fs::create_symlink(dir_ / "gone", dir_ / "2024-05-03_100000_KRB-1.dmp");
  // Left out: other names, a folder, temporary files, impossible dates.
  for (const char* other : {"notes.txt", "2024-05-01_154502_.dmp", "2024-13-01_000000_KRB.dmp",
                            "2024-05-01_154502_KRB.DMP", "2024-05-01_1545_KRB.dmp",
                            ".2024-05-01_154502_KRB.dmp.a1B2c3", "2024-05-01_154502_K R.dmp"}) {
    // The content is valid dump text, so these files can be left out only because of their names:
    // among them one without a serial, one with a blank in it and one with an upper-case
    // extension.
    std::ofstream(dir_ / other) << "1;";
  }
  fs::create_directory(dir_ / "2024-05-04_100000_KRB.dmp");

  const std::vector<ArchivedTransfer> list = listArchive(dir_);
  std::vector<std::string> summary;
  for (const ArchivedTransfer& item : list) {
    summary.push_back(item.path.filename().string() + " " + item.readAt.isoDateTime() + " " +
                      item.serial + " " + std::to_string(item.copy) +
                      (item.complete ? " complete " : " incomplete ") +
                      std::to_string(item.bytes) + " " + std::to_string(item.sections) +
                      (item.problem.empty() ? "" : " problem"));
  }
  const std::string surveySize = std::to_string(survey.size());
  const std::string cutSize = std::to_string(cut.size());
  EXPECT_EQ(summary,
            (std::vector<std::string>{
                "2024-05-03_100000_KRB-1.dmp 2024-05-03 10:00:00 KRB-1 1 complete 0 0 problem",
                "2024-05-02_100000_KRB-1.dmp 2024-05-02 10:00:00 KRB-1 1 complete 0 0 problem",
                "2024-05-01_164502_unknown_2.dmp 2024-05-01 16:45:02 unknown 2 complete 1 0",
                "2024-05-01_164502_unknown.dmp 2024-05-01 16:45:02 unknown 1 complete 0 0",
                "2024-05-01_164502_KRB-1_incomplete.dmp 2024-05-01 16:45:02 KRB-1 1 incomplete " +
                    cutSize + " 2",
                "2024-05-01_154502_KRB-1.dmp 2024-05-01 15:45:02 KRB-1 1 complete " + surveySize +
                    " 3",
            }));
  // The two failures are told apart: a file that cannot be opened and one that opens but is not a
  // dump.
  EXPECT_NE(list[0].problem.find("Cannot open"), std::string::npos) << list[0].problem;
  EXPECT_NE(list[1].problem.find("Not .dmp text"), std::string::npos) << list[1].problem;
}

// A missing folder is the normal state before the first transfer, so listing it is no error. A
// regular file at that path is one, for listing and for storing alike.
TEST_F(TransferArchive, MissingFolderListsNothingAndAFileInItsPlaceFails) {
  EXPECT_TRUE(listArchive(dir_ / "none").empty());
  std::ofstream(dir_ / "file") << "x";
  EXPECT_THROW(listArchive(dir_ / "file"), FileError);
  EXPECT_THROW(archiveTransfer(dir_ / "file", Bytes{1}, "S", kMay1, true), FileError);
}

// An absolute XDG_DATA_HOME is enough by itself, even without a home folder. An empty or relative
// one is treated as unset, and the path then starts from home; if that is empty or unset too,
// FileError is thrown. The values come in as arguments, so the cases need no change to the
// environment.
TEST(ArchiveFolder, XdgDataHomeWhenAbsoluteOtherwiseHome) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    std::optional<std::string> expected;  // none: no folder
  };
  const std::vector<Case> cases{
      {"/data", "/home/u", "/data/korbi-link/transfers"},
      {"/data", nullptr, "/data/korbi-link/transfers"},
      {"relative/data", "/home/u", "/home/u/.local/share/korbi-link/transfers"},
      {"", "/home/u", "/home/u/.local/share/korbi-link/transfers"},
      {nullptr, "/home/u", "/home/u/.local/share/korbi-link/transfers"},
      {"relative", "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // The null checks are needed because a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    if (c.expected) {
      EXPECT_EQ(archiveFolderFor(c.xdgDataHome, c.home), fs::path(*c.expected));
    } else {
      EXPECT_THROW(archiveFolderFor(c.xdgDataHome, c.home), FileError);
    }
  }
}

TEST(ArchiveFolder, DefaultFollowsTheEnvironment) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied before the first setenv, which may invalidate the pointer.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved)
                                                    : std::nullopt;
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(defaultArchiveFolder(), fs::path("/xdg/korbi-link/transfers"));
  unsetenv("XDG_DATA_HOME");
  // Without XDG_DATA_HOME the path depends on the user's home, so only its last part is compared.
  // This needs HOME to be set, or the call throws.
  EXPECT_EQ(defaultArchiveFolder().filename(), "transfers");
  // If the variable was unset at the start, the unsetenv above has already put that back.
  if (previous) setenv("XDG_DATA_HOME", previous->c_str(), 1);
}

}  // namespace
}  // namespace korbi
