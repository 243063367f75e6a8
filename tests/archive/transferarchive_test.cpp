#include "archive/transferarchive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/fileio.h"
#include "base/sha256.h"
#include "support/survey_fixture.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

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
    if (tz != nullptr) savedTz_ = tz;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    std::string pattern = (fs::temp_directory_path() / "korbi-archive-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // The folder's entries, its index aside: the index is brought up to date on a thread of its
  // own while the caller decodes, so its temporary file may still be there.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != ".index" && !name.starts_with("..index.")) found.insert(name);
    }
    return found;
  }

  fs::path dir_;
  std::optional<std::string> savedTz_;
};

TEST_F(TransferArchive, NameComesFromTheCountTheLocalTimeTheSerialAndTheMark) {
  struct Case {
    std::string serial;
    system_clock::time_point readAt;
    bool complete;
    std::string expected;
  };
  const system_clock::time_point january = sys_days{2024y / 1 / 15} + 8h + 5min + 9s;
  const std::vector<Case> cases{
      {"KRB-0001", kMay1, true, "000001_2024-05-01_154502_KRB-0001.dmp"},
      {"KRB-0001", january, true, "000001_2024-01-15_090509_KRB-0001.dmp"},
      {"", kMay1, true, "000001_2024-05-01_154502_unknown.dmp"},
      // One-to-one: no two serial numbers share a name, and none holds a "_".
      {"unknown", kMay1, true, "000001_2024-05-01_154502_%75nknown.dmp"},
      {"a/b c.D_e-9%", kMay1, true, "000001_2024-05-01_154502_a%2Fb%20c.D%5Fe-9%25.dmp"},
      {"Caf\xC3\xA9", kMay1, true, "000001_2024-05-01_154502_Caf%C3%A9.dmp"},
      {"..", kMay1, true, "000001_2024-05-01_154502_...dmp"},
      {"KRB-0001", kMay1, false, "000001_2024-05-01_154502_KRB-0001_incomplete.dmp"},
  };
  const Bytes transfer{2, 0, 200, 255, 3};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A folder that does not exist yet is made.
    const fs::path folder = dir_ / std::to_string(++index) / "transfers";
    const ArchiveResult result = archiveTransfer(folder, transfer, c.serial, c.readAt, c.complete);
    EXPECT_EQ(result.file, folder / c.expected);
    EXPECT_FALSE(result.alreadyArchived);
    EXPECT_EQ(readWholeFile(result.file), toDmpText(transfer));
    const std::vector<ArchivedTransfer> listed = listArchive(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].serial, c.serial);
  }
}

TEST_F(TransferArchive, EachTransferTakesTheNextCountAndNoFileIsReplaced) {
  // An earlier version's file, and a name someone else took already.
  std::ofstream(dir_ / "2024-05-01_154502_KRB.dmp") << "1;";
  std::ofstream(dir_ / "000002_2024-05-01_154502_KRB.dmp") << "kept";
  std::vector<std::string> files;
  for (std::uint8_t value = 1; value <= 2; ++value)
    files.push_back(archiveTransfer(dir_, Bytes{value}, "KRB", kMay1, true).file.filename());
  files.push_back(archiveTransfer(dir_, Bytes{9}, "KRB", kMay1, false).file.filename());
  EXPECT_EQ(files, (std::vector<std::string>{"000003_2024-05-01_154502_KRB.dmp",
                                             "000004_2024-05-01_154502_KRB.dmp",
                                             "000005_2024-05-01_154502_KRB_incomplete.dmp"}));
  EXPECT_EQ(readWholeFile(dir_ / "000002_2024-05-01_154502_KRB.dmp"), "kept");
  EXPECT_EQ(names().size(), 5u);  // no temporary file left
}

// "Newest" is the transfer written last, whatever the clock said when it was written; names of
// an earlier version, without a count, come before every counted one.
TEST_F(TransferArchive, OnlyTheTransferWrittenLastOfTheSameSerialIsNotStoredAgain) {
  struct Step {
    const char* what;
    Bytes transfer;
    std::string serial;
    bool complete;
    system_clock::time_point readAt;
    std::string expected;  // the file named in the result
    bool alreadyArchived;
  };
  const Bytes a{1, 2, 3};
  const Bytes b{1, 2, 4};
  const system_clock::time_point later = kMay1 + 24h * 365 * 6;  // a clock set forward to 2030
  const std::vector<Step> steps{
      {"an earlier version's file is found, its copy number read as that version wrote it", b, "S1",
       true, kMay1, "2024-05-01_154502_S1_2.dmp", true},
      {"a different one", a, "S1", true, later, "000001_2030-04-30_154502_S1.dmp", false},
      {"the clock set back: the last written still counts", a, "S1", true, kMay1 + 10s,
       "000001_2030-04-30_154502_S1.dmp", true},
      {"the other again, now older", b, "S1", true, kMay1 + 20s, "000002_2024-05-01_154522_S1.dmp",
       false},
      {"identical but incomplete", b, "S1", false, kMay1 + 30s,
       "000003_2024-05-01_154532_S1_incomplete.dmp", false},
      {"an incomplete one in between is not the newest complete", b, "S1", true, kMay1 + 40s,
       "000002_2024-05-01_154522_S1.dmp", true},
      {"another instrument", b, "S2", true, kMay1 + 50s, "000004_2024-05-01_154552_S2.dmp", false},
      {"a serial that ends like a copy number is another instrument", b, "S1_2", true, kMay1 + 50s,
       "000005_2024-05-01_154552_S1%5F2.dmp", false},
      {"and finds its own transfer", b, "S1_2", true, kMay1 + 60s,
       "000005_2024-05-01_154552_S1%5F2.dmp", true},
      {"as the first finds its own", b, "S1", true, kMay1 + 60s, "000002_2024-05-01_154522_S1.dmp",
       true},
      {"serials that earlier versions wrote alike are told apart", b, "S1 2", true, kMay1 + 70s,
       "000006_2024-05-01_154612_S1%202.dmp", false},
  };
  // In one go, and as a read does it: written while the bytes arrive, the last ones (a marker's
  // possible start) handed over only at the end.
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "in one go");
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::ofstream(dir_ / "2024-05-01_154502_S1.dmp") << toDmpText(a);
    std::ofstream(dir_ / "2024-05-01_154502_S1_2.dmp") << toDmpText(b);  // copy 2 of S1, by then
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      ArchiveResult result;
      if (streamed) {
        ArchiveWriter writer(dir_, step.serial, step.readAt);
        writer.add(std::span(step.transfer).first(1));
        writer.add(std::span(step.transfer).subspan(1, 1));
        result = writer.finish(step.transfer, step.complete);
      } else {
        result = archiveTransfer(dir_, step.transfer, step.serial, step.readAt, step.complete);
      }
      EXPECT_EQ(result.file, dir_ / step.expected);
      EXPECT_EQ(result.alreadyArchived, step.alreadyArchived);
      EXPECT_EQ(parseDmpText(readWholeFile(result.file)), step.transfer);
    }
    EXPECT_EQ(names().size(), 8u);  // and no temporary file
    EXPECT_EQ(listArchive(dir_).front().path.filename(), "000006_2024-05-01_154612_S1%202.dmp");
  }
}

TEST_F(TransferArchive, AStreamedTransferIsKeptWholeOrNotAtAll) {
  const Bytes survey = bench::surveyTransfer(40, 150);
  {
    ArchiveWriter writer(dir_, "S1", kMay1);
    for (std::size_t at = 0; at + 4096 < survey.size(); at += 4096)
      writer.add(std::span(survey).subspan(at, 4096));
    EXPECT_EQ(names().size(), 1u);  // the temporary file, hidden
    EXPECT_EQ(names().begin()->front(), '.');
  }
  EXPECT_TRUE(names().empty()) << "an unfinished read leaves nothing behind";

  ArchiveWriter writer(dir_, "S1", kMay1);
  for (std::size_t at = 0; at < survey.size(); at += 4096)
    writer.add(std::span(survey).subspan(at, std::min<std::size_t>(4096, survey.size() - at)));
  const ArchiveResult kept = writer.finish(survey, true);
  EXPECT_EQ(readWholeFile(kept.file), toDmpText(survey));
  EXPECT_EQ(names(), std::set<std::string>{"000001_2024-05-01_154502_S1.dmp"});

  // The next read of the same instrument knows this one and its sections, by the SHA-256 of
  // their blocks, from the index and, when the index is gone, from the file; a read stored in one
  // go knows them too.
  std::vector<std::string> blocks;
  for (const auto block : sectionBlocks(survey)) blocks.push_back(sha256Hex(block));
  ASSERT_EQ(blocks.size(), 40u);
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "no index");
    if (!indexed) fs::remove(dir_ / ".index");
    ArchiveWriter next(dir_, "S1", kMay1 + 1h);
    EXPECT_EQ(next.previousFile(), kept.file);
    EXPECT_EQ(next.finish(Bytes{1}, false).previousBlocks, blocks);
    if (!indexed) fs::remove(dir_ / ".index");
    EXPECT_EQ(archiveTransfer(dir_, Bytes{2}, "S1", kMay1 + 2h, false).previousBlocks, blocks);
  }
  // Read again, the transfer is the one kept: none of its sections is new.
  ArchiveWriter again(dir_, "S1", kMay1 + 3h);
  const ArchiveResult repeated = again.finish(survey, true);
  EXPECT_TRUE(repeated.alreadyArchived);
  EXPECT_EQ(repeated.previousBlocks, blocks);
  EXPECT_TRUE(ArchiveWriter(dir_, "S2", kMay1).finish(survey, true).previousBlocks.empty());

  // A folder that cannot be made: finish() says why, as archiving in one go does.
  const fs::path blocked = dir_ / "blocked";
  std::ofstream(blocked) << "a file";
  ArchiveWriter nowhere(blocked / "transfers", "S1", kMay1);
  nowhere.add(survey);
  EXPECT_THROW(nowhere.finish(survey, true), FileError);
}

// Runs `list` on a thread of its own and gives up after ten seconds: a listing that opens a FIFO
// would wait for a writer for good.
std::optional<std::vector<ArchivedTransfer>> listWithin10s(const fs::path& folder) {
  auto result = std::make_shared<std::promise<std::vector<ArchivedTransfer>>>();
  std::future<std::vector<ArchivedTransfer>> listed = result->get_future();
  std::thread([folder, result] {
    try {
      result->set_value(listArchive(folder));
    } catch (...) {
      result->set_exception(std::current_exception());
    }
  }).detach();
  if (listed.wait_for(10s) != std::future_status::ready) return std::nullopt;
  return listed.get();
}

TEST_F(TransferArchive, ListingIsNewestFirstAndReportsWhatItCannotRead) {
  const Bytes survey = bench::surveyTransfer(3, 5);
  const Bytes cut(survey.begin(), survey.end() - 20);
  // Files of an earlier version: their serial as it stands, "unknown" for none, copy numbers.
  std::ofstream(dir_ / "2024-05-01_100000_KRB-1.dmp") << toDmpText(survey);
  std::ofstream(dir_ / "2024-05-01_100000_KRB-1_2_incomplete.dmp") << toDmpText(cut);
  std::ofstream(dir_ / "2024-05-01_090000_unknown.dmp") << "";
  std::ofstream(dir_ / "2024-05-01_090000_a_b_incomplete.dmp") << "9;";
  archiveTransfer(dir_, survey, "KRB-1", kMay1 - 48h, true);  // found: an earlier file holds it
  archiveTransfer(dir_, cut, "KRB-1", kMay1 - 48h, false);
  archiveTransfer(dir_, Bytes{9}, "a/b", kMay1 - 48h, true);
  std::ofstream(dir_ / "000009_2024-05-02_100000_KRB-1.dmp") << "not a dump";
  fs::create_symlink(dir_ / "gone", dir_ / "000010_2024-05-03_100000_KRB-1.dmp");
  // Never opened: a FIFO would wait for a writer, a device never end.
  ASSERT_EQ(mkfifo((dir_ / "000011_2024-05-03_100000_KRB-1.dmp").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir_ / "000012_2024-05-03_100000_KRB-1.dmp");
  // Left out: other names, a folder, temporary files, impossible dates, malformed serials.
  for (const char* other : {"notes.txt", "2024-05-01_154502_.dmp", "2024-13-01_000000_KRB.dmp",
                            "2024-05-01_154502_KRB.DMP", "2024-05-01_1545_KRB.dmp",
                            ".2024-05-01_154502_KRB.dmp.a1B2c3", "2024-05-01_154502_K R.dmp",
                            "000000_2024-05-01_154502_KRB.dmp", "000013_2024-05-01_154502_K_R.dmp",
                            "000013_2024-05-01_154502_K%2.dmp", "000013_2024-05-01_154502_.dmp"}) {
    std::ofstream(dir_ / other) << "1;";
  }
  fs::create_directory(dir_ / "000014_2024-05-04_100000_KRB.dmp");

  const std::optional<std::vector<ArchivedTransfer>> list = listWithin10s(dir_);
  ASSERT_TRUE(list) << "the listing waited on the FIFO";
  std::vector<std::string> summary;
  for (const ArchivedTransfer& item : *list) {
    summary.push_back(item.path.filename().string() + " " + item.readAt.isoDateTime() + " '" +
                      item.serial + "' " + std::to_string(item.copy) +
                      (item.complete ? " complete " : " incomplete ") + std::to_string(item.bytes) +
                      " " + std::to_string(item.sections) +
                      (item.problem.empty() ? "" : " problem"));
  }
  const std::string surveySize = std::to_string(survey.size());
  const std::string cutSize = std::to_string(cut.size());
  EXPECT_EQ(
      summary,
      (std::vector<std::string>{
          "000012_2024-05-03_100000_KRB-1.dmp 2024-05-03 10:00:00 'KRB-1' 1 complete 0 0 problem",
          "000011_2024-05-03_100000_KRB-1.dmp 2024-05-03 10:00:00 'KRB-1' 1 complete 0 0 problem",
          "000010_2024-05-03_100000_KRB-1.dmp 2024-05-03 10:00:00 'KRB-1' 1 complete 0 0 problem",
          "000009_2024-05-02_100000_KRB-1.dmp 2024-05-02 10:00:00 'KRB-1' 1 complete 0 0 problem",
          "000002_2024-04-29_154502_a%2Fb.dmp 2024-04-29 15:45:02 'a/b' 1 complete 1 0",
          "000001_2024-04-29_154502_KRB-1_incomplete.dmp 2024-04-29 15:45:02 'KRB-1' 1 "
          "incomplete " +
              cutSize + " 2",
          "2024-05-01_100000_KRB-1_2_incomplete.dmp 2024-05-01 10:00:00 'KRB-1' 2 incomplete " +
              cutSize + " 2",
          "2024-05-01_100000_KRB-1.dmp 2024-05-01 10:00:00 'KRB-1' 1 complete " + surveySize + " 3",
          "2024-05-01_090000_unknown.dmp 2024-05-01 09:00:00 '' 1 complete 0 0",
          "2024-05-01_090000_a_b_incomplete.dmp 2024-05-01 09:00:00 'a_b' 1 incomplete 1 0",
      }));
  EXPECT_NE((*list)[0].problem.find("Not a transfer: a device"), std::string::npos);
  EXPECT_NE((*list)[1].problem.find("Not a transfer: a named pipe"), std::string::npos);
  EXPECT_NE((*list)[2].problem.find("Cannot open"), std::string::npos) << (*list)[2].problem;
  EXPECT_NE((*list)[3].problem.find("Not .dmp text"), std::string::npos) << (*list)[3].problem;
}

// The index spares reading the files, but a file counts over it: an entry whose file changed is
// read again, a missing or damaged index is made again, and a file it does not know is listed.
TEST_F(TransferArchive, TheIndexIsNeverTrustedOverTheFiles) {
  const Bytes survey = bench::surveyTransfer(3, 5);
  const fs::path file = archiveTransfer(dir_, survey, "S1", kMay1, true).file;
  const auto listed = [&] {
    const std::vector<ArchivedTransfer> list = listArchive(dir_);
    return list.empty() ? std::string()
                        : std::to_string(list[0].bytes) + " " + std::to_string(list[0].sections);
  };
  const std::string truth = std::to_string(survey.size()) + " 3";
  ASSERT_EQ(listed(), truth);
  // While the file is as the index describes it, the index is taken at its word...
  std::string index = readWholeFile(dir_ / ".index");
  const std::string bytes = "\t" + std::to_string(survey.size()) + "\t";
  ASSERT_NE(index.find(bytes), std::string::npos);
  index.replace(index.find(bytes), bytes.size(), "\t424242\t");
  std::ofstream(dir_ / ".index", std::ios::trunc) << index;
  EXPECT_EQ(listed(), "424242 3");
  // ...and not once the file changed.
  fs::last_write_time(file, fs::last_write_time(file) + 1s);
  EXPECT_EQ(listed(), truth);
  for (const char* damage : {"", "korbi-link transfer index 1\n", "garbage\n", "\x01\x02"}) {
    SCOPED_TRACE(damage);
    std::ofstream(dir_ / ".index", std::ios::trunc) << damage;
    EXPECT_EQ(listed(), truth);
    EXPECT_NE(readWholeFile(dir_ / ".index").find(file.filename().string()), std::string::npos);
  }
  fs::remove(dir_ / ".index");
  EXPECT_EQ(listed(), truth);
  // A file copied in under a transfer's name.
  fs::copy_file(file, dir_ / "000007_2024-05-02_100000_S1.dmp");
  EXPECT_EQ(listed(), truth);
  EXPECT_EQ(listArchive(dir_).size(), 2u);
  fs::remove(dir_ / "000007_2024-05-02_100000_S1.dmp");
  // An index an earlier version wrote (its hashes of another kind) describing the file as it
  // stands is not taken at its word either.
  EXPECT_EQ(listed(), truth);
  index = readWholeFile(dir_ / ".index");
  const std::size_t line = index.find('\n') + 1;
  const std::string entry = index.substr(line, index.find('\n', line) - line);
  ASSERT_TRUE(entry.starts_with(file.filename().string()));
  std::string earlier = "korbi-link transfer index 1\n" + entry.substr(0, entry.rfind('\t') + 1);
  earlier.replace(earlier.find(bytes), bytes.size(), "\t424242\t");
  // Four of its 16-digit hashes would read as one of this version's.
  earlier += std::string(4 * 16, 'a') + "\n";
  std::ofstream(dir_ / ".index", std::ios::trunc) << earlier;
  EXPECT_EQ(listed(), truth);
  std::ofstream(dir_ / ".index", std::ios::trunc) << earlier;
  EXPECT_EQ(ArchiveWriter(dir_, "S1", kMay1 + 1h).finish(Bytes{1}, false).previousBlocks,
            sectionBlockHashes(survey));
}

TEST_F(TransferArchive, MissingFolderListsNothingAndAFileInItsPlaceFails) {
  EXPECT_TRUE(listArchive(dir_ / "none").empty());
  std::ofstream(dir_ / "file") << "x";
  EXPECT_THROW(listArchive(dir_ / "file"), FileError);
  EXPECT_THROW(archiveTransfer(dir_ / "file", Bytes{1}, "S", kMay1, true), FileError);
}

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
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(defaultArchiveFolder(), fs::path("/xdg/korbi-link/transfers"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(defaultArchiveFolder().filename(), "transfers");
  if (previous) setenv("XDG_DATA_HOME", previous->c_str(), 1);
}

}  // namespace
}  // namespace korbi
