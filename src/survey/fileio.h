#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korbi {

class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` to `path` so that the file either keeps its previous content or holds all of
// the new bytes: the data goes to a temporary file in the same folder, is flushed to disk and
// is then renamed over the target. Throws FileWriteError with a one-line reason. Files that can be
// made again from others (the sketches) may skip the flush to disk, which costs milliseconds each.
enum class Durability { FlushToDisk, MayStayCached };
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         Durability durability = Durability::FlushToDisk);
void writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         Durability durability = Durability::FlushToDisk);

// For writers that insist on producing the file themselves (the workbook library): gives a
// temporary path beside the target; commit() renames it into place, and the destructor
// removes the temporary file if commit() was never reached.
class AtomicFileTarget {
 public:
  explicit AtomicFileTarget(const std::filesystem::path& target);
  ~AtomicFileTarget();
  AtomicFileTarget(const AtomicFileTarget&) = delete;
  AtomicFileTarget& operator=(const AtomicFileTarget&) = delete;

  const std::filesystem::path& temporaryPath() const { return temporary_; }
  const std::filesystem::path& targetPath() const { return target_; }
  // Flushes the temporary file to disk and renames it over the target. Throws FileWriteError.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

// Reads a whole file. Throws FileWriteError (reused for any file failure) with the reason.
std::string readWholeFile(const std::filesystem::path& path);

}  // namespace korbi
