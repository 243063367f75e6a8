#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The newest complete transfer of the instrument with USB serial number `serial` in `folder`, if
// any; a folder that cannot be read holds none.
std::optional<std::filesystem::path> newestCompleteTransfer(const std::filesystem::path& folder,
                                                            std::string_view serial);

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
