/*
 * Replaces files whole and reads them whole, with failures thrown as FileWriteError. Both ways of
 * writing fill a hidden temporary in the target's own folder and then rename it over the target,
 * so a reader of that name finds the old content or the new. writeFileAtomically does this in one
 * call from bytes in memory. AtomicFileTarget splits it: the constructor makes the temporary,
 * commit() renames it, and the destructor removes it if no commit succeeded.
 */
#include "fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace korbi {
namespace fs = std::filesystem;
namespace {

std::string reason(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// A fresh, unused name beside the target, created exclusively so no other writer shares it.
fs::path createTemporaryBeside(const fs::path& target, int& fdOut) {
  // A bare name has no parent: "a.dmp" gives the pattern "./.a.dmp.XXXXXX". Staying in the
  // target's folder matters because rename() cannot cross file systems.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) throw FileWriteError(reason("Cannot create a file in", folder, errno));
  fdOut = fd;
  return fs::path(buffer.data());
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileWriteError(reason("Cannot write", path, errno));
    }
    // write() may take fewer bytes than asked: if 60 of 100 go out, the next pass sends the 40
    // that remain.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The new file takes the usual permissions of a newly created file, not mkstemp's 0600.
void applyDefaultMode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

void renameIntoPlace(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    // Saved first, since the removal below may change errno.
    const int error = errno;
    std::error_code ignored;
    fs::remove(from, ignored);
    throw FileWriteError(reason("Cannot replace", to, error));
  }
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                         Durability durability) {
  if (path.empty()) throw FileWriteError("No file name given");
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw FileWriteError("Cannot write " + path.string() + ": it is a folder");
  int fd = -1;
  const fs::path temporary = createTemporaryBeside(path, fd);
  try {
    applyDefaultMode(fd);
    writeAll(fd, bytes.data(), bytes.size(), temporary);
    if (durability == Durability::FlushToDisk && ::fsync(fd) != 0)
      throw FileWriteError(reason("Cannot flush", temporary, errno));
    if (::close(fd) != 0) {
      // Even a failed close must not be repeated, as the number may already belong to another
      // thread's file; -1 makes the handler skip it.
      fd = -1;
      throw FileWriteError(reason("Cannot close", temporary, errno));
    }
    fd = -1;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  // Outside the try because renameIntoPlace removes the temporary itself when it fails.
  renameIntoPlace(temporary, path);
}

void writeFileAtomically(const fs::path& path, std::string_view text, Durability durability) {
  writeFileAtomically(path, std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      durability);
}

AtomicFileTarget::AtomicFileTarget(const fs::path& target) : target_(target) {
  if (target.empty()) throw FileWriteError("No file name given");
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw FileWriteError("Cannot write " + target.string() + ": it is a folder");
  int fd = -1;
  temporary_ = createTemporaryBeside(target, fd);
  applyDefaultMode(fd);
  ::close(fd);
}

AtomicFileTarget::~AtomicFileTarget() {
  if (!committed_) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void AtomicFileTarget::commit() {
  // The constructor closed its descriptor, so the file is opened again just to flush it. Flushing
  // comes before the rename, so a failure here leaves the target untouched and the temporary to
  // the destructor.
  const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileWriteError(reason("Cannot open", temporary_, errno));
  const int syncResult = ::fsync(fd);
  const int syncError = errno;
  ::close(fd);
  if (syncResult != 0) throw FileWriteError(reason("Cannot flush", temporary_, syncError));
  renameIntoPlace(temporary_, target_);
  // Reached only after a successful rename; from here the destructor has nothing to remove.
  committed_ = true;
}

std::string readWholeFile(const fs::path& path) {
  // Plain read() calls, so a folder or a failing read is an error and not an empty text.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileWriteError(reason("Cannot open", path, errno));
  std::string content;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw FileWriteError(reason("Cannot read", path, error));
    }
    // Appending by count keeps zero bytes in the content.
    content.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace korbi
