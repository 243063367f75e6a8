#pragma once

#include <filesystem>
#include <string>

namespace korbi {

// An exclusive advisory lock (flock) on a file or folder, held while the object lives. Other
// processes that take the same lock wait for it or are told it is busy; so do other opens of the
// same file in this process.
class FileLock {
 public:
  enum class Wait { Yes, No };
  enum class Kind { File, Folder };
  enum class Outcome {
    Held,
    Busy,       // another holder has it (Wait::No only, until wait() is called)
    NotOpened,  // the path could not be opened
    NotLocked,  // the file system takes no such locks, or refused this one
  };

  // Locks an open descriptor, which stays the caller's: the lock is let go when this object
  // goes, the descriptor stays open.
  FileLock(int fd, Wait wait);
  // Opens `path` (read-only; a Folder must be a folder) and locks it; the lock is let go when
  // this object goes and closes it.
  FileLock(const std::filesystem::path& path, Kind kind, Wait wait);
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Outcome outcome() const { return outcome_; }
  bool held() const { return outcome_ == Outcome::Held; }
  // Why the lock is not held: the system's reason for the open or the lock that failed ("No such
  // file or directory"); empty while it is held.
  const std::string& reason() const { return reason_; }

  // When Busy, waits until the other holder lets go; returns the outcome then.
  Outcome wait();

 private:
  void lock(Wait wait);
  void release();

  int fd_ = -1;
  bool ownsFd_ = false;
  Outcome outcome_ = Outcome::NotOpened;
  std::string reason_;
};

}  // namespace korbi
