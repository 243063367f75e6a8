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

#include "localdatetime.h"

namespace korbi {

// The folder that keeps every transfer read: $XDG_DATA_HOME/korbi-link/transfers when
// XDG_DATA_HOME is an absolute path, otherwise $HOME/.local/share/korbi-link/transfers (the home
// folder from the password database when HOME is unset or empty). Throws FileError when no home
// folder is known.
std::filesystem::path defaultArchiveFolder();
// The same rule for given values of XDG_DATA_HOME and HOME (nullptr: unset); throws FileError
// when neither gives a folder.
std::filesystem::path archiveFolderFor(const char* xdgDataHome, const char* home);

// The USB serial number as file names carry it: "unknown" when empty, every byte outside
// [A-Za-z0-9._-] replaced by "_".
std::string archiveSerialName(std::string_view usbSerial);

struct ArchiveResult {
  std::filesystem::path file;     // the file that holds the transfer
  bool alreadyArchived = false;   // true: an identical transfer was stored before, in `file`
};

// Keeps one raw "getdata" answer, complete or not, as .dmp text in `folder` (created when
// missing) under YYYY-MM-DD_HHMMSS_SERIAL.dmp, from the local time of `readAt` and the serial
// number. A name that is taken gets _2, _3, ... after the serial, and an incomplete transfer ends
// in _incomplete: 2024-05-01_134502_KRB-0001_2_incomplete.dmp. The file is flushed to disk with
// its folder and never replaces another one. A complete transfer byte-identical to the newest
// complete transfer already kept for the same serial is not stored again. Throws FileError.
ArchiveResult archiveTransfer(const std::filesystem::path& folder,
                              std::span<const std::uint8_t> transfer, std::string_view usbSerial,
                              std::chrono::system_clock::time_point readAt, bool complete);

class NewFileWriter;

// One survey read kept in the archive while it arrives. The constructor finds the instrument's
// newest complete transfer so far and creates a temporary file in `folder`; a thread of its own
// then writes every byte given to add() as .dmp text, so that little is left to do when the read
// ends. finish() gives the file its name (as archiveTransfer does, `readAt` being the start of
// the read) and flushes it and the folder, or drops it when a complete transfer repeats that
// newest one. Destroyed unfinished, it leaves nothing behind. When the file could not be created
// or written, finish() stores the whole transfer in one go with archiveTransfer, and throws its
// FileError when that fails too. add() never throws.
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
  std::filesystem::path nameFor(int copy, bool complete) const;

  std::filesystem::path folder_;
  std::string serial_;
  std::chrono::system_clock::time_point readAt_;
  std::optional<std::filesystem::path> previous_;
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
  LocalDateTime readAt;  // local time, to the second
  // As the name carries it. A serial that itself ends in _N reads back as a copy number.
  std::string serial;
  int copy = 1;  // the N of _N; 1 when the name has none
  bool complete = true;
  std::size_t bytes = 0;     // bytes of the transfer
  std::size_t sections = 0;  // sections it decodes to
  std::string problem;       // why the file could not be read; empty when it was
};

// The transfers kept in `folder`, newest first (by the time in the name, then the copy number).
// Files whose names do not follow the pattern are left out; a file that cannot be read or is
// not .dmp text is listed with its problem. A missing folder holds none. Throws FileError when
// the folder cannot be read.
std::vector<ArchivedTransfer> listArchive(const std::filesystem::path& folder);

}  // namespace korbi
