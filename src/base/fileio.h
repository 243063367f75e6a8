#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korbi {

// A file could not be read or written. what() is a one-line reason that names the path as the
// caller gave it (never a temporary file); osError() is the operating system's error code.
class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& message, std::string path = {}, int osError = 0);
  const std::string& path() const { return path_; }
  int osError() const { return osError_; }

 private:
  std::string path_;
  int osError_;
};

// Why `path` cannot take an output file, found without writing anything: no name, a folder (or
// a name ending in "/"), or a parent that is a file. nullopt when nothing stands in the way.
std::optional<std::string> outputPathProblem(const std::filesystem::path& path);

// Writes `bytes` to `path` so that the file either keeps its previous content or holds all of
// the new bytes: the data goes to a temporary file in the same folder, is flushed to disk and
// is then renamed over the target, whose folder is flushed too, so the new name survives a power
// cut once the call returns. Missing parent folders are created. A symbolic link is kept and the
// file it points to is replaced. A signal that ends the program while the temporary file exists
// removes it (the signal policy of interrupts.h).
// Throws FileError. Files that can be made again from others (the sketches) may skip both
// flushes, which cost milliseconds each.
enum class Durability { FlushToDisk, MayStayCached };
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         Durability durability = Durability::FlushToDisk);
void writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         Durability durability = Durability::FlushToDisk);

// Writes `bytes` as a new file and never replaces one: it takes the first of the names
// `nameFor(1)`, `nameFor(2)`, ... that no file holds, even when other processes create files
// there at the same time. The names must share the folder of the first. Like
// writeFileAtomically, the file appears whole or not at all and missing folders are created; the
// data and then the folder are flushed to disk. Returns the name taken. Throws FileError.
std::filesystem::path writeNewFileAtomically(
    const std::function<std::filesystem::path(int)>& nameFor, std::span<const std::uint8_t> bytes);
std::filesystem::path writeNewFileAtomically(
    const std::function<std::filesystem::path(int)>& nameFor, std::string_view text);

// writeNewFileAtomically for data that arrives in pieces: the constructor creates the temporary
// file beside `first` (and any missing folders), append() adds to it, and commit() flushes it
// to disk and gives it the first free name of `nameFor(1)`, `nameFor(2)`, ... (names in the
// folder of `first`), then flushes the folder. The destructor removes the temporary file if
// commit() was never reached. Appending starts the disk's writeback every 256 KB, so that the
// flush at the end has little left to do. One thread at a time. Throws FileError.
class NewFileWriter {
 public:
  explicit NewFileWriter(const std::filesystem::path& first);
  ~NewFileWriter();
  NewFileWriter(const NewFileWriter&) = delete;
  NewFileWriter& operator=(const NewFileWriter&) = delete;

  void append(std::span<const std::uint8_t> bytes);
  void append(std::string_view text);
  std::filesystem::path commit(const std::function<std::filesystem::path(int)>& nameFor);

 private:
  std::filesystem::path first_;
  std::filesystem::path folder_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  int slot_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t writebackFrom_ = 0;
  bool committed_ = false;
};

// For writers that insist on producing the file themselves (the workbook library): gives a
// temporary path beside the target, with the same rules as writeFileAtomically; commit() renames
// it into place, and the destructor removes the temporary file if commit() was never reached.
// Throws FileError.
class AtomicFileTarget {
 public:
  explicit AtomicFileTarget(const std::filesystem::path& target);
  ~AtomicFileTarget();
  AtomicFileTarget(const AtomicFileTarget&) = delete;
  AtomicFileTarget& operator=(const AtomicFileTarget&) = delete;

  const std::filesystem::path& temporaryPath() const { return temporary_; }
  const std::filesystem::path& targetPath() const { return target_; }
  // Flushes the temporary file to disk and renames it over the target. Throws FileError.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path resolved_;
  std::filesystem::path temporary_;
  int slot_ = -1;
  bool committed_ = false;
};

// A new folder in the system's temporary folder for work files, removed with what it holds when
// this object goes, or when a signal ends the program. Throws FileError.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int slot_ = -1;
};

// Removes from `folder` the temporary files that atomic writes killed before their rename left
// there (".NAME.XXXXXX" beside a file NAME that `leftBy` accepts); gives how many. Only for a
// caller holding the lock every writer of those files takes, so that none is being written.
std::size_t removeLeftTemporaries(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view name)>& leftBy);

// Reads a whole file. Throws FileError.
std::string readWholeFile(const std::filesystem::path& path);
// Reads a whole regular file; anything else (a FIFO, a device, a socket, a folder, or a link to
// one) is a FileError naming what it is ("... is not a regular file but a named pipe") and is
// never waited on or read. Throws FileError.
std::string readRegularFile(const std::filesystem::path& path);

}  // namespace korbi
