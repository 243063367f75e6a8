/*
 * Runs the file reading and atomic writing functions against a real temporary folder made afresh
 * for each fixture test. Tests compare the file contents and the full set of names below the
 * folder with what they expect, so a stray temporary file fails them as surely as wrong data.
 * Failure tests check the path, the system code and the message carried by FileError. The signal
 * test starts this same test binary as a child, hands it parameters through environment variables,
 * waits for a READY line on a pipe and only then sends the signal.
 */
#include "base/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korbi {
namespace {

namespace fs = std::filesystem;

// A folder of this process that is removed with everything in it when the test ends.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string,
    // and it holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "korbi-fileio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // One test takes away write permission on this folder, and entries can be deleted only from a
    // writable folder. Elsewhere it doesn't exist, hence the discarded error.
    fs::permissions(dir_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(dir_);
  }

  // Every entry below the folder, relative to it; a temporary file left behind shows up here.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    // The iterator doesn't descend into linked folders by default, so a link is listed as one
    // entry and a loop of links can't trap it.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // Works on the path text alone. fs::relative would resolve links and list a link under the
      // name of its target.
      names.insert(entry.path().lexically_relative(dir_).string());
    }
    return names;
  }

  static std::string contentOf(const fs::path& file) {
    // A file that can't be opened gives an empty string, not an error, so comparing with non-empty
    // text still catches a missing file.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(FileIo, WritesReplacesAndCreatesMissingFolders) {
  const fs::path file = dir_ / "a" / "b" / "survey.dmp";
  writeFileAtomically(file, "first");
  writeFileAtomically(file, std::string_view("second"), Durability::MayStayCached);
  EXPECT_EQ(contentOf(file), "second");
  writeFileAtomically(file, "third", Durability::FlushToDisk);
  EXPECT_EQ(contentOf(file), "third");
  writeFileAtomically(file, "second");
  EXPECT_EQ(readWholeFile(file), "second");
  EXPECT_EQ(entries(), (std::set<std::string>{"a", "a/b", "a/b/survey.dmp"}));
  // The usual permissions of a new file, not those of a private temporary one.
  const mode_t mask = umask(0);
  // umask() reveals the current mask only by setting another, so the old one is put back at once;
  // it applies to the whole process.
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // With a mask of 022 this expects 0644, whereas a file from mkstemp would have 0600.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// Names "<stem>.txt", "<stem>-2.txt", ... in `folder`.
std::function<fs::path(int)> numberedNames(const fs::path& folder, const std::string& stem) {
  // Captures copies, so the function stays valid after the two reference parameters are gone.
  return [=](int n) {
    return folder / (stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".txt");
  };
}

TEST_F(FileIo, NewFileTakesTheFirstFreeNameAndReplacesNothing) {
  const fs::path folder = dir_ / "made";
  fs::create_directory(folder);
  std::ofstream(folder / "log.txt") << "old";
  fs::create_symlink(dir_ / "nowhere", folder / "log-2.txt");  // a dangling link holds its name
  // Names 1 and 2 are taken, so 3 is the first free one. A check with fs::exists would follow the
  // dangling link and wrongly call log-2.txt free.
  EXPECT_EQ(writeNewFileAtomically(numberedNames(folder, "log"), "new"), folder / "log-3.txt");
  EXPECT_EQ(contentOf(folder / "log.txt"), "old");
  // Writing through the link would have created its target.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(contentOf(folder / "log-3.txt"), "new");
  // Missing folders are made.
  EXPECT_EQ(writeNewFileAtomically(numberedNames(dir_ / "x" / "y", "log"), "first"),
            dir_ / "x" / "y" / "log.txt");
  EXPECT_EQ(entries(), (std::set<std::string>{"made", "made/log.txt", "made/log-2.txt",
                                              "made/log-3.txt", "x", "x/y", "x/y/log.txt"}));
}

TEST_F(FileIo, NewFilesWrittenAtOnceAllKeepTheirOwnName) {
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  // Sized before the threads start, so each writes its own element without a lock and nothing
  // reallocates.
  std::vector<fs::path> taken(kWriters);
  for (int i = 0; i < kWriters; ++i) {
    // The index is copied because the loop changes it while threads run; the references stay valid
    // because all threads are joined below.
    writers.emplace_back([&, i] {
      // Each writer fills its file with its own letter, 'a' to 'h', so one file overwriting
      // another would leave fewer than eight distinct contents.
      taken[i] = writeNewFileAtomically(numberedNames(dir_, "race"), std::string(1000, 'a' + i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::set<std::string> contents;
  for (const fs::path& file : taken) contents.insert(contentOf(file));
  EXPECT_EQ(std::set<fs::path>(taken.begin(), taken.end()).size(), std::size_t{kWriters});
  EXPECT_EQ(contents.size(), std::size_t{kWriters});
  EXPECT_EQ(entries().size(), std::size_t{kWriters});  // no temporary file left
}

TEST_F(FileIo, NewFileFailsWhenEveryNameIsTakenOrTheFolderIsAFile) {
  std::ofstream(dir_ / "same.txt") << "old";
  try {
    // Ignores the number and offers the same taken name each time, so the call has to give up with
    // an error instead of trying forever.
    writeNewFileAtomically([&](int) { return dir_ / "same.txt"; }, "new");
    ADD_FAILURE() << "no FileError";
  } catch (const FileError& error) {
    EXPECT_EQ(error.osError(), EEXIST);
    EXPECT_EQ(error.path(), (dir_ / "same.txt").string());
  }
  EXPECT_THROW(writeNewFileAtomically(numberedNames(dir_ / "same.txt", "log"), "new"), FileError);
  EXPECT_EQ(contentOf(dir_ / "same.txt"), "old");
  EXPECT_EQ(entries(), std::set<std::string>{"same.txt"});
}

TEST_F(FileIo, AtomicTargetCommitsOrLeavesNothing) {
  const fs::path file = dir_ / "new" / "survey.xlsx";
  {
    AtomicFileTarget target(file);
    // Leaving the block without commit() must delete this file; the folder "new" made for it
    // stays.
    std::ofstream(target.temporaryPath()) << "abandoned";
    // A rename replaces its target atomically only within one file system, which a shared folder
    // ensures.
    EXPECT_EQ(target.temporaryPath().parent_path(), file.parent_path());
  }
  EXPECT_EQ(entries(), std::set<std::string>{"new"});
  {
    AtomicFileTarget target(file);
    std::ofstream(target.temporaryPath()) << "kept";
    target.commit();
  }
  EXPECT_EQ(contentOf(file), "kept");
  EXPECT_EQ(entries(), (std::set<std::string>{"new", "new/survey.xlsx"}));
}

TEST_F(FileIo, SymbolicLinkIsKeptAndTheFileItPointsToIsReplaced) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "links");
  std::ofstream(dir_ / "data" / "survey.csv") << "old";
  // A relative link to a relative link: both stay, the file at the end of the chain changes.
  fs::create_symlink("../data/survey.csv", dir_ / "links" / "inner.csv");
  fs::create_symlink("inner.csv", dir_ / "links" / "outer.csv");
  writeFileAtomically(dir_ / "links" / "outer.csv", "new");
  {
    AtomicFileTarget target(dir_ / "links" / "inner.csv");
    // Paths compare element by element without being normalised, so the expected value keeps the
    // ".." from the link's text, appended to the link's own folder.
    EXPECT_EQ(target.temporaryPath().parent_path(), dir_ / "links" / "../data");
    std::ofstream(target.temporaryPath()) << "newer";
    target.commit();
  }
  // Renaming a temporary file onto the link itself would have turned it into a regular file.
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "outer.csv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "inner.csv"));
  EXPECT_EQ(contentOf(dir_ / "data" / "survey.csv"), "newer");
  // A link to a file that does not exist yet makes that file.
  fs::create_symlink("data/later.csv", dir_ / "later.csv");
  writeFileAtomically(dir_ / "later.csv", "made");
  EXPECT_EQ(contentOf(dir_ / "data" / "later.csv"), "made");
  EXPECT_EQ(entries(),
            (std::set<std::string>{"data", "data/survey.csv", "data/later.csv", "later.csv",
                                   "links", "links/inner.csv", "links/outer.csv"}));
}

TEST_F(FileIo, UnusablePathsAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories(dir_ / "folder");
  std::ofstream(dir_ / "plain") << "x";
  fs::create_symlink("folder", dir_ / "link-to-folder");
  fs::create_symlink("a", dir_ / "loop-b");
  fs::create_symlink("loop-b", dir_ / "a");
  // Taken after the setup and compared at the end, to show that no refused path created a file or
  // folder.
  const std::set<std::string> before = entries();
  struct Case {
    std::string path;
    int osError;
    std::string message;
  };
  // The message needs to be only a part of the real text, so a case can leave out the random
  // folder name. A trailing slash asks for a folder even where none exists, as with "new-folder/".
  const std::vector<Case> cases{
      {(dir_ / "folder").string(), EISDIR, (dir_ / "folder").string() + " is a folder"},
      {(dir_ / "folder").string() + "/", EISDIR, (dir_ / "folder").string() + "/ is a folder"},
      {(dir_ / "new-folder").string() + "/", EISDIR, "new-folder/ is a folder"},
      {(dir_ / "link-to-folder").string(), EISDIR, "link-to-folder is a folder"},
      {(dir_ / "plain" / "survey.dmp").string(), ENOTDIR, "plain is not a folder"},
      {(dir_ / "plain" / "x" / "survey.dmp").string(), ENOTDIR, "plain is not a folder"},
      {(dir_ / "a").string(), ELOOP, "Cannot write " + (dir_ / "a").string()},
      {"", EINVAL, "No file name given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> problem = outputPathProblem(c.path);
    // Must be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(c.message), std::string::npos) << *problem;
    for (int writer = 0; writer < 2; ++writer) {
      try {
        if (writer == 0) {
          writeFileAtomically(c.path, "data");
        } else {
          // The constructor alone has to throw; nothing is written or committed here.
          AtomicFileTarget target(c.path);
        }
        ADD_FAILURE() << "no FileError";
      } catch (const FileError& error) {
        EXPECT_EQ(error.path(), c.path);
        EXPECT_EQ(error.osError(), c.osError);
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      }
    }
  }
  EXPECT_EQ(entries(), before);
  // Missing folders are no problem, as a write makes them, and neither is an existing plain file,
  // as a write replaces it.
  EXPECT_EQ(outputPathProblem(dir_ / "missing" / "folders" / "survey.dmp"), std::nullopt);
  EXPECT_EQ(outputPathProblem(dir_ / "plain"), std::nullopt);
}

TEST_F(FileIo, FailuresNameThePathAsGivenWithTheSystemsCode) {
  try {
    readWholeFile(dir_ / "absent.dmp");
    ADD_FAILURE() << "no FileError";
  } catch (const FileError& error) {
    EXPECT_EQ(error.osError(), ENOENT);
    EXPECT_EQ(error.path(), (dir_ / "absent.dmp").string());
    EXPECT_EQ(std::string(error.what()),
              "Cannot open " + (dir_ / "absent.dmp").string() + ": " + std::strerror(ENOENT));
  }
  EXPECT_THROW(readWholeFile(dir_), FileError);

  // Root bypasses permission bits, so the rest couldn't fail as expected. The checks above have
  // already run by then.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // The first target fails when a file is to be created in the locked folder, the second already
  // when "sub" is to be made.
  const std::vector<fs::path> targets{locked / "survey.dmp", locked / "sub" / "survey.dmp"};
  for (const fs::path& target : targets) {
    try {
      writeFileAtomically(target, "data");
      ADD_FAILURE() << "no FileError for " << target;
    } catch (const FileError& error) {
      EXPECT_EQ(error.osError(), EACCES);
      EXPECT_EQ(error.path(), target.string());
      const std::string reason = error.what();
      EXPECT_NE(reason.find(target.string()), std::string::npos) << reason;
      EXPECT_EQ(reason.find("/."), std::string::npos) << "names a temporary file: " << reason;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Signals: each case runs in a fresh process, which holds a temporary file and is then killed.

// Child: sets the disposition of KORBI_FILEIO_SIGNAL as KORBI_FILEIO_DISPOSITION says, opens a
// target in KORBI_FILEIO_DIR, writes into its temporary file and waits to be killed.
TEST(DISABLED_FileIoChild, HoldTemporary) {
  // Without the variable the test skips itself, so running all disabled tests by hand doesn't hang
  // in the endless loop below.
  const char* dir = std::getenv("KORBI_FILEIO_DIR");
  if (dir == nullptr) GTEST_SKIP();
  const int signal = std::atoi(std::getenv("KORBI_FILEIO_SIGNAL"));
  if (std::string(std::getenv("KORBI_FILEIO_DISPOSITION")) == "own") {
    ::signal(signal, [](int) { _exit(3); });
  } else {
    ::signal(signal, SIG_DFL);
  }
  AtomicFileTarget target(fs::path(dir) / "survey.dmp");
  // The stream is a temporary object, so the text is flushed and the file closed before READY is
  // announced.
  std::ofstream(target.temporaryPath()) << "half of a transfer";
  std::printf("\nREADY\n");
  // Output to a pipe is fully buffered; unflushed, READY would stay here while the parent waits
  // for it.
  std::fflush(stdout);
  while (true) pause();
}

struct ChildEnd {
  bool signalled = false;
  int code = -1;  // the signal's number or the exit status
  std::string output;
};

ChildEnd killChildWhileItWrites(const fs::path& dir, int signal, const std::string& disposition) {
  int out[2];
  // Both ends close in the child at exec, but the copy that dup2 makes as standard output doesn't
  // inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KORBI_FILEIO_DIR", dir.c_str(), 1);
    setenv("KORBI_FILEIO_SIGNAL", std::to_string(signal).c_str(), 1);
    setenv("KORBI_FILEIO_DISPOSITION", disposition.c_str(), 1);
    dup2(out[1], STDOUT_FILENO);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    execl(self.c_str(), self.c_str(), "--gtest_filter=DISABLED_FileIoChild.HoldTemporary",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit runs no destructors or exit handlers, so the forked copy
    // can't disturb the parent's test state.
    _exit(127);
  }
  // While the parent held a write end, read() would never report end of file if the child died
  // early.
  close(out[1]);
  ChildEnd end;
  char buffer[1024];
  // Collects the output because READY may arrive split over several reads. A silence of 20
  // seconds, an error or end of file ends the loop.
  while (end.output.find("READY\n") == std::string::npos) {
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 20000) <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    end.output.append(buffer, static_cast<std::size_t>(n));
  }
  // Sent even when READY never came, so that waitpid below doesn't wait for a child that is still
  // pausing.
  kill(pid, signal);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  end.signalled = WIFSIGNALED(status);
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

TEST_F(FileIo, InterruptOrTerminationLeavesNoTemporaryFile) {
  struct Case {
    int signal;
    std::string disposition;
    bool signalled;
    int code;
    std::set<std::string> left;
  };
  // The signal policy removes the file and ends the program with status 128 + N.
  const std::vector<Case> cases{
      {SIGINT, "default", false, 128 + SIGINT, {"survey.dmp"}},
      {SIGTERM, "default", false, 128 + SIGTERM, {"survey.dmp"}},
      {SIGHUP, "default", false, 128 + SIGHUP, {"survey.dmp"}},
      // A program with its own handler keeps it, and cleans up for itself.
      {SIGTERM, "own", false, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal) + (" " + c.disposition));
    std::ofstream(dir_ / "survey.dmp") << "previous";
    const ChildEnd end = killChildWhileItWrites(dir_, c.signal, c.disposition);
    ASSERT_NE(end.output.find("READY"), std::string::npos) << end.output;
    EXPECT_EQ(end.signalled, c.signalled);
    EXPECT_EQ(end.code, c.code);
    // An empty set means the names aren't checked: the child's own handler calls _exit, which
    // skips the target's destructor.
    if (!c.left.empty()) {
      EXPECT_EQ(entries(), c.left);
    }
    EXPECT_EQ(contentOf(dir_ / "survey.dmp"), "previous");
    // Clears whatever this case left, so that the next one starts from an empty folder.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace korbi
