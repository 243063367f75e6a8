/*
 * Takes a flock on a borrowed or self-opened descriptor and reports failure through an outcome and
 * a reason. Once there is a usable descriptor, both constructors go through lock(). A Busy object
 * keeps its descriptor, so wait() can retry on it.
 */
#include "base/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace korbi {

FileLock::FileLock(int fd, Wait wait) : fd_(fd) {
  if (fd_ < 0) {
    reason_ = std::strerror(EBADF);
    return;
  }
  lock(wait);
}

FileLock::FileLock(const std::filesystem::path& path, Kind kind, Wait wait) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (kind == Kind::Folder ? O_DIRECTORY : 0);
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0) {
    reason_ = std::strerror(errno);
    return;
  }
  // Set before locking, so release() closes the descriptor even when the lock ends up Busy or
  // NotLocked.
  ownsFd_ = true;
  lock(wait);
}

FileLock::~FileLock() { release(); }

// The source is left with fd_ at -1, so its destructor neither unlocks nor closes what moved here.
FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ownsFd_(std::exchange(other.ownsFd_, false)),
      outcome_(std::exchange(other.outcome_, Outcome::NotOpened)),
      reason_(std::move(other.reason_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    ownsFd_ = std::exchange(other.ownsFd_, false);
    outcome_ = std::exchange(other.outcome_, Outcome::NotOpened);
    reason_ = std::move(other.reason_);
  }
  return *this;
}

void FileLock::lock(Wait wait) {
  const int operation = wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB;
  int result = 0;
  // A signal that interrupts the wait does not end it.
  while ((result = ::flock(fd_, operation)) != 0 && errno == EINTR) {
  }
  if (result == 0) {
    outcome_ = Outcome::Held;
    reason_.clear();
  } else {
    outcome_ = errno == EWOULDBLOCK ? Outcome::Busy : Outcome::NotLocked;
    reason_ = std::strerror(errno);
  }
}

FileLock::Outcome FileLock::wait() {
  if (outcome_ == Outcome::Busy) lock(Wait::Yes);
  return outcome_;
}

void FileLock::release() {
  if (fd_ < 0) return;
  // A borrowed descriptor stays open, so a Held lock on it needs an explicit LOCK_UN.
  if (ownsFd_) {
    ::close(fd_);
  } else if (outcome_ == Outcome::Held) {
    ::flock(fd_, LOCK_UN);
  }
  fd_ = -1;
}

}  // namespace korbi
