#include "base/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "base/interrupts.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw FileError(what + " " + path.string() + ": " + std::strerror(error), path.string(), error);
}

struct PathProblem {
  std::string message;
  int error;
};

// Follows a chain of symbolic links to the file it ends at, which need not exist yet.
fs::path followLinks(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(current, ec)) return current;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  fail("Cannot write", path, ELOOP);
}

std::optional<PathProblem> problemOf(const fs::path& path) {
  if (path.empty()) return PathProblem{"No file name given", EINVAL};
  std::error_code ec;
  if (!path.has_filename() || fs::is_directory(path, ec)) {
    return PathProblem{path.string() + " is a folder", EISDIR};
  }
  // The nearest existing folder above the file must be a folder for the rest to be created.
  fs::path above = followLinks(path).parent_path();
  while (!above.empty() && !fs::exists(above, ec)) above = above.parent_path();
  if (!above.empty() && !fs::is_directory(above, ec)) {
    return PathProblem{"Cannot write " + path.string() + ": " + above.string() + " is not a folder",
                       ENOTDIR};
  }
  return std::nullopt;
}

// Refuses an unusable path, creates the missing folders and gives the file to replace.
fs::path prepareTarget(const fs::path& path) {
  if (const auto problem = problemOf(path)) {
    throw FileError(problem->message, path.string(), problem->error);
  }
  const fs::path target = followLinks(path);
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      throw FileError("Cannot create the folder " + target.parent_path().string() + " for " +
                          path.string() + ": " + ec.message(),
                      path.string(), ec.value());
    }
  }
  return target;
}

// The new file takes the usual permissions of a newly created file, not mkstemp's 0600.
void applyDefaultMode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

// A fresh, unused name beside the target, created exclusively so no other writer shares it,
// known to the signal handler from the start, with the usual permissions of a new file.
fs::path createTemporaryBeside(const fs::path& target, const fs::path& given, int& fdOut,
                               int& slotOut) {
  installSignalPolicy();
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const PolicySignalsBlocked blocked;
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) fail("Cannot write", given, errno);
  applyDefaultMode(fd);
  fdOut = fd;
  fs::path temporary(buffer.data());
  slotOut = registerTemporary(temporary);
  return temporary;
}

void removeTemporary(const fs::path& temporary, int& slot) {
  std::error_code ignored;
  fs::remove(temporary, ignored);
  unregisterTemporary(slot);
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const fs::path& given) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write", given, errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void renameIntoPlace(const fs::path& from, const fs::path& to, const fs::path& given, int& slot) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    removeTemporary(from, slot);
    fail("Cannot replace", given, error);
  }
  unregisterTemporary(slot);
}

// Flushes a folder's entries, so that a name just given to a file survives a power cut. A file
// system that cannot flush folders (EINVAL), or a folder that may be written but not read, keeps
// them as well as it can.
void syncFolder(const fs::path& folder, const fs::path& given) {
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) return;
  if (fd < 0) fail("Cannot flush the folder of", given, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL) fail("Cannot flush the folder of", given, error);
}

// Gives `from` the name `to` unless a file holds it already: 0, or the error (EEXIST: taken).
// File systems without RENAME_NOREPLACE get a hard link, which never replaces either.
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Writes the whole temporary file and flushes it to disk unless `durability` allows otherwise;
// on failure the temporary file is gone.
void fillTemporary(int fd, const fs::path& temporary, int& slot,
                   std::span<const std::uint8_t> bytes, Durability durability,
                   const fs::path& given) {
  try {
    writeAll(fd, bytes.data(), bytes.size(), given);
    if (durability != Durability::MayStayCached && ::fsync(fd) != 0) {
      fail("Cannot write", given, errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail("Cannot write", given, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    removeTemporary(temporary, slot);
    throw;
  }
}

}  // namespace

FileError::FileError(const std::string& message, std::string path, int osError)
    : std::runtime_error(message), path_(std::move(path)), osError_(osError) {}

std::optional<std::string> outputPathProblem(const fs::path& path) {
  try {
    if (const auto problem = problemOf(path)) return problem->message;
  } catch (const FileError& error) {
    return error.what();
  }
  return std::nullopt;
}

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                         Durability durability) {
  const fs::path target = prepareTarget(path);
  int fd = -1;
  int slot = -1;
  const fs::path temporary = createTemporaryBeside(target, path, fd, slot);
  fillTemporary(fd, temporary, slot, bytes, durability, path);
  renameIntoPlace(temporary, target, path, slot);
  if (durability != Durability::MayStayCached) syncFolder(target.parent_path(), path);
}

void writeFileAtomically(const fs::path& path, std::string_view text, Durability durability) {
  writeFileAtomically(path,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      durability);
}

fs::path writeNewFileAtomically(const std::function<fs::path(int)>& nameFor,
                                std::span<const std::uint8_t> bytes) {
  NewFileWriter writer(nameFor(1));
  writer.append(bytes);
  return writer.commit(nameFor);
}

fs::path writeNewFileAtomically(const std::function<fs::path(int)>& nameFor,
                                std::string_view text) {
  return writeNewFileAtomically(
      nameFor, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size()));
}

NewFileWriter::NewFileWriter(const fs::path& first) : first_(first) {
  const fs::path target = prepareTarget(first);
  folder_ = target.parent_path();
  temporary_ = createTemporaryBeside(target, first, fd_, slot_);
}

NewFileWriter::~NewFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) removeTemporary(temporary_, slot_);
}

void NewFileWriter::append(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) fail("Cannot write", first_, EBADF);
  writeAll(fd_, bytes.data(), bytes.size(), first_);
  written_ += bytes.size();
  constexpr std::uint64_t kWritebackStep = 1 << 18;
  if (written_ - writebackFrom_ >= kWritebackStep) {
    // Only a head start for the flush in commit(), which alone vouches for the data.
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                      static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
  }
}

void NewFileWriter::append(std::string_view text) {
  append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size()));
}

fs::path NewFileWriter::commit(const std::function<fs::path(int)>& nameFor) {
  if (fd_ < 0) fail("Cannot write", first_, EBADF);
  const int synced = ::fsync(fd_);
  const int syncError = errno;
  const int closed = ::close(fd_);
  const int closeError = errno;
  fd_ = -1;
  if (synced != 0) fail("Cannot write", first_, syncError);
  if (closed != 0) fail("Cannot write", first_, closeError);
  // Bounded, so that a caller whose names repeat gets an error and not an endless loop.
  constexpr int kMostNames = 10000;
  for (int n = 1; n <= kMostNames; ++n) {
    const fs::path name = nameFor(n);
    const int error = renameWithoutReplacing(temporary_, name);
    if (error == EEXIST) continue;
    if (error != 0) fail("Cannot write", name, error);
    unregisterTemporary(slot_);
    committed_ = true;
    syncFolder(folder_, name);
    return name;
  }
  fail("Cannot write", first_, EEXIST);
}

AtomicFileTarget::AtomicFileTarget(const fs::path& target)
    : target_(target), resolved_(prepareTarget(target)) {
  int fd = -1;
  temporary_ = createTemporaryBeside(resolved_, target_, fd, slot_);
  ::close(fd);
}

AtomicFileTarget::~AtomicFileTarget() {
  if (!committed_) removeTemporary(temporary_, slot_);
}

void AtomicFileTarget::commit() {
  const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("Cannot write", target_, errno);
  const int syncResult = ::fsync(fd);
  const int syncError = errno;
  ::close(fd);
  if (syncResult != 0) fail("Cannot write", target_, syncError);
  renameIntoPlace(temporary_, resolved_, target_, slot_);
  committed_ = true;
  syncFolder(resolved_.parent_path(), target_);
}

TemporaryFolder::TemporaryFolder() {
  installSignalPolicy();
  std::string pattern = (fs::temp_directory_path() / "korbi-link-XXXXXX").string();
  const PolicySignalsBlocked blocked;
  if (::mkdtemp(pattern.data()) == nullptr)
    fail("Cannot create a temporary folder in", fs::temp_directory_path(), errno);
  path_ = pattern;
  slot_ = registerTemporary(path_, true);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  unregisterTemporary(slot_);
}

std::size_t removeLeftTemporaries(const fs::path& folder,
                                  const std::function<bool(std::string_view name)>& leftBy) {
  // mkstemp's six letters or digits after the name the file was to take.
  constexpr std::size_t kSuffix = 7;
  std::size_t removed = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < kSuffix + 2 || name.front() != '.' || name[name.size() - kSuffix] != '.') {
      continue;
    }
    const std::string_view suffix = std::string_view(name).substr(name.size() - kSuffix + 1);
    const bool random = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    std::error_code kind;
    if (!random || !entry.is_regular_file(kind) ||
        !leftBy(std::string_view(name).substr(1, name.size() - kSuffix - 1))) {
      continue;
    }
    if (fs::remove(entry.path(), kind)) ++removed;
  }
  return removed;
}

namespace {

// "a named pipe", "a device", ...: what a file that is not a regular one is.
std::string kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a file";
}

std::string readFile(const fs::path& path, bool regularOnly) {
  // Plain read() calls, so a folder or a failing read is an error and not an empty text. A FIFO
  // opened without O_NONBLOCK would wait for a writer.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK | O_NOCTTY : 0));
  if (fd < 0) fail("Cannot open", path, errno);
  std::string content;
  // Room for the whole file at once, so a large dump is not copied as the text grows.
  struct stat info {};
  const bool described = ::fstat(fd, &info) == 0;
  if (regularOnly && (!described || !S_ISREG(info.st_mode))) {
    ::close(fd);
    throw FileError(path.string() + " is not a regular file" +
                        (described ? " but " + kindOf(info.st_mode) : std::string()),
                    path.string(), EINVAL);
  }
  if (described && S_ISREG(info.st_mode) && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fail("Cannot read", path, error);
    }
    content.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

std::string readWholeFile(const fs::path& path) { return readFile(path, false); }

std::string readRegularFile(const fs::path& path) { return readFile(path, true); }

}  // namespace korbi
