#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/localdatetime.h"

namespace korbi {

// The folder that keeps every transfer read: $XDG_DATA_HOME/korbi-link/transfers when
// XDG_DATA_HOME is an absolute path, otherwise $HOME/.local/share/korbi-link/transfers (the home
// folder from the password database when HOME is unset or empty). Throws FileError when no home
// folder is known.
std::filesystem::path defaultArchiveFolder();
// The same rule for given values of XDG_DATA_HOME and HOME (nullptr: unset); throws FileError
// when neither gives a folder.
std::filesystem::path archiveFolderFor(const char* xdgDataHome, const char* home);

// The USB serial number as file names carry it, one-to-one: letters, digits, "." and "-" stay,
// every other byte is written %XX (upper-case hex), so two serial numbers never share a name
// part and no "_" of a name belongs to one. No serial number is written "unknown" (and a serial
// number that is "unknown" itself, "%75nknown").
std::string archiveSerialName(std::string_view usbSerial);

// The name of the archive's index in its folder: for each kept transfer its size and the identity
// of each section (sectionBlockHash), so that listing and comparing need not read the transfers. It
// is never trusted over the files: an entry counts only while its file's size, time and inode
// match, a missing or damaged index is made again from the files, and a file it does not know is
// read.
inline constexpr std::string_view kArchiveIndexName = ".index";

// What the index keeps of one kept transfer.
struct ArchiveIndexEntry {
  // What identifies a file's content: a kept transfer is never rewritten, so the same size,
  // modification time and inode mean the same content.
  struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp file;
  std::size_t bytes = 0;            // of the transfer
  std::vector<std::string> blocks;  // sectionBlockHash of each section block, in order
};

struct ArchiveResult {
  std::filesystem::path file;    // the file that holds the transfer
  bool alreadyArchived = false;  // true: an identical transfer was stored before, in `file`
  // The sectionBlockHash of each section of the instrument's newest complete transfer kept before
  // this one (with alreadyArchived, the same transfer): the sections that are not new. Empty when
  // there is none or it cannot be read.
  std::vector<std::string> previousBlocks;
};

// Keeps one raw "getdata" answer, complete or not, as .dmp text in `folder` (created when
// missing) under NNNNNN_YYYY-MM-DD_HHMMSS_SERIAL.dmp: NNNNNN the archive's own count of the
// transfers written to it (one more than the highest so far, whatever the clock says), then the
// local time of `readAt` and the serial number (archiveSerialName); an incomplete transfer ends
// in _incomplete: 000042_2024-05-01_134502_KRB-0001_incomplete.dmp. The file is flushed to disk
// with its folder and never replaces another one. A complete transfer byte-identical to the
// newest complete transfer already kept for the same serial is not stored again. Throws
// FileError.
ArchiveResult archiveTransfer(const std::filesystem::path& folder,
                              std::span<const std::uint8_t> transfer, std::string_view usbSerial,
                              std::chrono::system_clock::time_point readAt, bool complete);

class NewFileWriter;

// One survey read kept in the archive while it arrives. The constructor finds the instrument's
// newest complete transfer so far and creates a temporary file in `folder`; a thread of its own
// then takes the identities of that transfer's sections from the index (or from the file when
// the index lacks them) and writes every byte given to add() as .dmp text, so that little is left
// to do when the read ends. finish() gives the file its name (as archiveTransfer does, `readAt`
// being the start of the read) and flushes it and the folder, or drops it when a complete
// transfer repeats that newest one, and gives those identities with the file; the index learns of
// the new file on a thread that the destructor waits for. Destroyed unfinished, it leaves nothing
// behind. When the file could not be created or written, finish() stores the whole transfer in one
// go with archiveTransfer, and throws its FileError when that fails too. add() never throws.
class ArchiveWriter {
 public:
  ArchiveWriter(std::filesystem::path folder, std::string_view usbSerial,
                std::chrono::system_clock::time_point readAt);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // The next bytes of the transfer.
  void add(std::span<const std::uint8_t> bytes);
  // `transfer` is the whole transfer: what add() was given and the bytes after it.
  ArchiveResult finish(std::span<const std::uint8_t> transfer, bool complete);
  // The instrument's newest complete transfer kept before this read, if any.
  const std::optional<std::filesystem::path>& previousFile() const { return previous_; }

 private:
  void run();
  void stopThread();

  std::filesystem::path folder_;
  std::string serial_;  // as the instrument gives it
  std::chrono::system_clock::time_point readAt_;
  std::optional<std::filesystem::path> previous_;
  std::vector<std::string> previousBlocks_;  // the thread's until it has ended
  // An index entry the thread made by reading the previous file, for finish() to keep.
  std::optional<std::pair<std::string, ArchiveIndexEntry>> learned_;
  // Adds the kept transfer to the index after finish(); joined when the writer goes.
  std::thread indexing_;
  std::unique_ptr<NewFileWriter> file_;  // the thread's until it has ended
  std::uint64_t textBytes_ = 0;          // written to the file, likewise

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::uint8_t> queued_;
  std::size_t added_ = 0;  // bytes given to add()
  bool ending_ = false;
  std::thread thread_;
};

// One kept transfer, as its name and content describe it.
struct ArchivedTransfer {
  std::filesystem::path path;
  std::uint64_t sequence = 0;  // the archive's count in the name; 0 for names without one
  LocalDateTime readAt;        // local time, to the second
  // As the instrument gives it (empty: none). Names without a count carry it as earlier versions
  // wrote it: characters other than letters, digits, ".", "-" and "_" became "_", and a serial
  // that itself ends in _N reads back as a copy number.
  std::string serial;
  int copy = 1;  // the N of an earlier version's _N; 1 when the name has none
  bool complete = true;
  std::size_t bytes = 0;     // bytes of the transfer
  std::size_t sections = 0;  // sections it decodes to
  std::string problem;       // why it is no transfer or could not be read; empty when it was
};

// Whether the file's name is one the archive gives a transfer whose read was cut
// ("..._incomplete.dmp"), wherever the file now lies.
bool namesIncompleteTransfer(const std::filesystem::path& file);

// The transfers kept in `folder`, newest first: by the archive's count, then (for names without
// one, which come before all others) by the time in the name and the copy number. Sizes and
// sections come from the index, which is brought up to date with the files that it does not
// know; only those are read. Files whose names do not follow the pattern are left out; a FIFO,
// device or socket is listed as no transfer without being opened; a file that cannot be read or
// is not .dmp text is listed with its problem. A missing folder holds none. Throws FileError when
// the folder cannot be read.
std::vector<ArchivedTransfer> listArchive(const std::filesystem::path& folder);

}  // namespace korbi
