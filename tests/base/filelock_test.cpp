/*
 * Checks how FileLock reports a held, busy or unopenable target, for folders, for files and for
 * descriptors opened by the caller. The competing locks live in one process, so the tests rely on
 * each FileLock object counting as a separate holder. Locks are released by ending an object's
 * life, through optional::reset() or the end of a block, and a fresh attempt then shows whether
 * the target is free.
 */
#include "base/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace korbi {
namespace {

namespace fs = std::filesystem;
using Outcome = FileLock::Outcome;
using Kind = FileLock::Kind;
using Wait = FileLock::Wait;

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korbi-filelock-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// Another lock on the folder is told it is busy while one holds it, also after the holder moved
// into another object, and is given it once the holder lets go.
TEST_F(FileLockTest, BusyWhileHeldThenFreeOnceLetGo) {
  std::optional<FileLock> first(std::in_place, folder_, Kind::Folder, Wait::No);
  ASSERT_EQ(first->outcome(), Outcome::Held);
  EXPECT_TRUE(first->reason().empty());

  const FileLock refused(folder_, Kind::Folder, Wait::No);
  EXPECT_EQ(refused.outcome(), Outcome::Busy);
  EXPECT_FALSE(refused.held());
  EXPECT_FALSE(refused.reason().empty());

  std::optional<FileLock> moved(std::in_place, std::move(*first));
  // Destroys the moved-from object, which must not release the lock that now belongs to the other
  // one.
  first.reset();
  EXPECT_EQ(FileLock(folder_, Kind::Folder, Wait::No).outcome(), Outcome::Busy);
  moved.reset();
  // This temporary takes the lock and gives it up again at the end of the statement.
  EXPECT_EQ(FileLock(folder_, Kind::Folder, Wait::No).outcome(), Outcome::Held);
}

void ignoreSignal(int) {}

// A lock that waits keeps waiting through signals that interrupt it, and takes the folder when
// the holder lets go.
TEST_F(FileLockTest, WaitOutlastsSignalsAndEndsWhenTheHolderLetsGo) {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // no SA_RESTART: each signal interrupts the wait
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  std::optional<FileLock> holder(std::in_place, folder_, Kind::Folder, Wait::No);
  ASSERT_TRUE(holder->held());
  // Made without waiting, so the constructor returns Busy here and the blocking happens later in
  // the thread.
  FileLock waiting(folder_, Kind::Folder, Wait::No);
  ASSERT_EQ(waiting.outcome(), Outcome::Busy);

  std::atomic<bool> done = false;
  // Needs no atomic, unlike the flag, because it is read only after join().
  Outcome waited = Outcome::Busy;
  std::thread waiter([&] {
    waited = waiting.wait();
    done = true;
  });
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Aims at the waiting thread; a signal sent to the process could be handled by another one.
    pthread_kill(waiter.native_handle(), SIGUSR1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Not fatal on purpose: returning here would destroy a thread not yet joined, which ends the
  // program.
  EXPECT_FALSE(done) << "the wait ended while the folder was still held";
  holder.reset();
  waiter.join();
  EXPECT_EQ(waited, Outcome::Held);
  EXPECT_TRUE(waiting.held());
  sigaction(SIGUSR1, &previous, nullptr);
}

// A descriptor's lock lets go of the lock, not of the descriptor.
TEST_F(FileLockTest, ADescriptorsLockLeavesItOpen) {
  const fs::path file = folder_ / "locked";
  std::ofstream(file) << "x";
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    const FileLock lock(fd, Wait::No);
    ASSERT_TRUE(lock.held());
    // A second lock, opened by path, shows that the descriptor's lock really excludes others.
    EXPECT_EQ(FileLock(file, Kind::File, Wait::No).outcome(), Outcome::Busy);
  }
  EXPECT_EQ(FileLock(file, Kind::File, Wait::No).outcome(), Outcome::Held);
  // F_GETFD only reads the descriptor's flags and gives -1 once it is closed.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the descriptor was closed";
  ::close(fd);
}

TEST_F(FileLockTest, WhatCannotBeOpenedSaysWhy) {
  const fs::path file = folder_ / "plain";
  std::ofstream(file) << "x";
  struct Case {
    const char* label;
    fs::path path;
    Kind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", folder_ / "missing", Kind::File, "No such file or directory"},
      {"a file taken for a folder", file, Kind::Folder, "Not a directory"},
  };
  for (const Case& c : cases) {
    // Even with Wait::Yes a failed open has to return at once, since there is no holder to wait
    // for.
    const FileLock lock(c.path, c.kind, Wait::Yes);
    EXPECT_EQ(lock.outcome(), Outcome::NotOpened) << c.label;
    EXPECT_EQ(lock.reason(), c.reason) << c.label;
  }
  const FileLock noDescriptor(-1, Wait::Yes);
  EXPECT_EQ(noDescriptor.outcome(), Outcome::NotOpened);
  EXPECT_EQ(noDescriptor.reason(), "Bad file descriptor");
}

}  // namespace
}  // namespace korbi
