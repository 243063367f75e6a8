#include "archive/transferarchive.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/fileio.h"
#include "base/filelock.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kExtension = ".dmp";
constexpr std::string_view kIncomplete = "_incomplete";
// "YYYY-MM-DD_HHMMSS_": the stamp and the separator before the serial.
constexpr std::size_t kStampLength = 18;
constexpr std::string_view kNoSerial = "unknown";
// The format's number goes up whenever what a line holds changes: an index of another number is
// made again from the files. 2: each section is known by the SHA-256 of its block.
constexpr std::string_view kIndexHeader = "korbi-link transfer index 2";
constexpr std::size_t kBlockHashDigits = 64;
// An index larger than this is not read (and is made again from the files).
constexpr std::uint64_t kLargestIndex = 256ull << 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c);
}

// What a serial number keeps as it is in a name.
bool keptInName(char c) { return isLetterOrDigit(c) || c == '.' || c == '-'; }

// What names of earlier versions held in place of the serial number.
bool safeInEarlierNames(char c) { return keptInName(c) || c == '_'; }

std::string twoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

LocalDateTime localTimeOf(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm fields{};
  if (::localtime_r(&seconds, &fields) == nullptr) {
    throw FileError("Cannot archive the transfer: its time cannot be given in local time", {},
                    EOVERFLOW);
  }
  return LocalDateTime::fromTm(fields);
}

// "YYYY-MM-DD_HHMMSS_"
std::string stampOf(const LocalDateTime& at) {
  std::string year = std::to_string(at.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "-" + twoDigits(at.month) + "-" + twoDigits(at.day) + "_" + twoDigits(at.hour) +
         twoDigits(at.minute) + twoDigits(at.second) + "_";
}

// NNNNNN_STEM_incomplete.dmp: the archive's count (six digits at least), the stamp and serial,
// the mark for an incomplete transfer.
std::string transferName(std::uint64_t sequence, const std::string& stem, bool complete) {
  char count[24];
  std::snprintf(count, sizeof count, "%06llu_", static_cast<unsigned long long>(sequence));
  return count + stem + (complete ? "" : std::string(kIncomplete)) + std::string(kExtension);
}

// The serial number as an earlier version wrote it in names.
std::string earlierSerialName(std::string_view usbSerial) {
  if (usbSerial.empty()) return std::string(kNoSerial);
  std::string name(usbSerial);
  for (char& c : name)
    if (!safeInEarlierNames(c)) c = '_';
  return name;
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The serial number a name part stands for; nothing when the part is no archiveSerialName.
std::optional<std::string> decodeSerialName(std::string_view part) {
  if (part == kNoSerial) return std::string();
  std::string serial;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      if (!keptInName(part[i])) return std::nullopt;
      serial += part[i];
      continue;
    }
    if (i + 2 >= part.size()) return std::nullopt;
    const int high = hexValue(part[i + 1]);
    const int low = hexValue(part[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    serial += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (serial.empty()) return std::nullopt;
  return serial;
}

std::optional<int> numberAt(std::string_view text, std::size_t pos, std::size_t length) {
  int value = 0;
  for (std::size_t i = pos; i < pos + length; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<LocalDateTime> stampIn(std::string_view name) {
  if (name.size() < kStampLength || name[4] != '-' || name[7] != '-' || name[10] != '_' ||
      name[17] != '_') {
    return std::nullopt;
  }
  const auto year = numberAt(name, 0, 4), month = numberAt(name, 5, 2), day = numberAt(name, 8, 2),
             hour = numberAt(name, 11, 2), minute = numberAt(name, 13, 2),
             second = numberAt(name, 15, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  return LocalDateTime{*year, *month, *day, *hour, *minute, *second};
}

// The N of an earlier version's "_N" suffix: 2 or more, written without leading zeros.
std::optional<int> copyNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 2) {
    return std::nullopt;
  }
  return value;
}

struct NameParts {
  std::uint64_t sequence = 0;  // 0: a name of an earlier version, without a count
  LocalDateTime readAt;
  // Decoded; in an earlier version's name, the text as it stands there.
  std::string serial;
  int copy = 1;
  bool complete = true;
};

std::optional<NameParts> parseName(std::string_view name) {
  if (!name.ends_with(kExtension)) return std::nullopt;
  name.remove_suffix(kExtension.size());
  NameParts parts;
  // This version's names begin with the archive's count and "_"; earlier ones with the year.
  std::size_t digits = 0;
  while (digits < name.size() && isDigit(name[digits])) ++digits;
  const bool counted = digits > 0 && digits <= 18 && digits < name.size() && name[digits] == '_';
  if (counted) {
    std::from_chars(name.data(), name.data() + digits, parts.sequence);
    if (parts.sequence == 0) return std::nullopt;
    name.remove_prefix(digits + 1);
  }
  const auto readAt = stampIn(name);
  if (!readAt) return std::nullopt;
  parts.readAt = *readAt;
  std::string_view rest = name.substr(kStampLength);
  if (rest.size() > kIncomplete.size() && rest.ends_with(kIncomplete)) {
    parts.complete = false;
    rest.remove_suffix(kIncomplete.size());
  }
  if (counted) {
    const std::optional<std::string> serial = decodeSerialName(rest);
    if (!serial) return std::nullopt;
    parts.serial = *serial;
    return parts;
  }
  const std::size_t underscore = rest.rfind('_');
  if (underscore != std::string_view::npos && underscore > 0) {
    if (const auto copy = copyNumber(rest.substr(underscore + 1))) {
      parts.copy = *copy;
      rest = rest.substr(0, underscore);
    }
  }
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), safeInEarlierNames))
    return std::nullopt;
  parts.serial = std::string(rest);
  return parts;
}

// Newer sorts after older: the archive's count, then for earlier names (count 0, all written
// before any counted one) the time in the name and the copy number.
auto orderOf(const NameParts& parts) {
  return std::tuple(parts.sequence, parts.readAt, parts.copy);
}

// Whether a kept transfer is of the instrument with this serial number. An earlier version's
// name holds the serial as it wrote it, so it is matched the same way.
bool keptFrom(const NameParts& parts, std::string_view usbSerial) {
  return parts.sequence == 0 ? parts.serial == earlierSerialName(usbSerial)
                             : parts.serial == usbSerial;
}

// What identifies a file's content for the index: a kept transfer is never rewritten, so the
// same size, modification time and inode mean the same content.
using FileStamp = ArchiveIndexEntry::FileStamp;
using IndexEntry = ArchiveIndexEntry;

FileStamp stampOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<std::uint64_t>(info.st_ino)};
}

// The stamp of a regular file (links followed); nothing for anything else or a missing file.
std::optional<FileStamp> regularFileStamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return stampOf(info);
}

using ArchiveIndex = std::map<std::string, IndexEntry, std::less<>>;

bool isLowerHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

// "NAME\tSIZE\tMODIFIED\tINODE\tBYTES\tHASHES", the hashes (sectionBlockHash) one after the
// other.
std::optional<std::pair<std::string, IndexEntry>> parseIndexLine(std::string_view line) {
  std::string_view fields[6];
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t tab = i < 5 ? line.find('\t') : line.size();
    if (tab == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(std::min(line.size(), tab + 1));
  }
  const auto number = [](std::string_view text, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
  };
  IndexEntry entry;
  if (fields[0].empty() || !parseName(fields[0]) || !number(fields[1], entry.file.size) ||
      !number(fields[2], entry.file.modified) || !number(fields[3], entry.file.inode) ||
      !number(fields[4], entry.bytes) || fields[5].size() % kBlockHashDigits != 0 ||
      !std::all_of(fields[5].begin(), fields[5].end(), isLowerHexDigit)) {
    return std::nullopt;
  }
  entry.blocks.reserve(fields[5].size() / kBlockHashDigits);
  for (std::size_t at = 0; at < fields[5].size(); at += kBlockHashDigits)
    entry.blocks.emplace_back(fields[5].substr(at, kBlockHashDigits));
  return std::pair{std::string(fields[0]), std::move(entry)};
}

// The index as it stands: a missing, foreign or damaged index holds nothing, a damaged line
// nothing for its file.
ArchiveIndex loadIndex(const fs::path& folder) {
  ArchiveIndex index;
  const fs::path file = folder / kArchiveIndexName;
  const std::optional<FileStamp> stamp = regularFileStamp(file);
  if (!stamp || stamp->size > kLargestIndex) return index;
  std::string text;
  try {
    text = readRegularFile(file);
  } catch (const FileError&) {
    return index;
  }
  std::string_view rest = text;
  const std::size_t headerEnd = rest.find('\n');
  if (headerEnd == std::string_view::npos || rest.substr(0, headerEnd) != kIndexHeader)
    return index;
  rest.remove_prefix(headerEnd + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A line cut short (a write that never finished) has no line feed and is left out.
    if (end == std::string_view::npos) break;
    if (auto entry = parseIndexLine(rest.substr(0, end))) index.insert(std::move(*entry));
    rest.remove_prefix(end + 1);
  }
  return index;
}

// Writes the index, leaving out files that are gone. It is made again from the files whenever
// it is missing, so a failure to write it loses nothing.
void saveIndex(const fs::path& folder, ArchiveIndex& index) {
  std::erase_if(index, [&](const auto& entry) { return !regularFileStamp(folder / entry.first); });
  std::string text(kIndexHeader);
  text += '\n';
  for (const auto& [name, entry] : index) {
    text += name + '\t' + std::to_string(entry.file.size) + '\t' +
            std::to_string(entry.file.modified) + '\t' + std::to_string(entry.file.inode) + '\t' +
            std::to_string(entry.bytes) + '\t';
    for (const std::string& hash : entry.blocks) text += hash;
    text += '\n';
  }
  try {
    writeFileAtomically(folder / kArchiveIndexName, text, Durability::MayStayCached);
  } catch (const FileError&) {
  }
}

// What the index says of a file, when it still describes it.
const IndexEntry* indexedEntry(const ArchiveIndex& index, std::string_view name,
                               const FileStamp& file) {
  const auto found = index.find(name);
  return found != index.end() && found->second.file == file ? &found->second : nullptr;
}

// Reads a kept file for the index. Throws FileError or DmpParseError.
IndexEntry entryFromFile(const fs::path& path, const FileStamp& file) {
  const std::vector<std::uint8_t> bytes = parseDmpText(readRegularFile(path));
  return {file, bytes.size(), sectionBlockHashes(bytes)};
}

using LearnedEntry = std::optional<std::pair<std::string, IndexEntry>>;

// The identities of a kept transfer's sections: from the index when it still describes the
// file, else read from the file, whose entry `learned` then gets for the index. Empty when the
// file cannot be read.
std::vector<std::string> keptBlocks(const fs::path& folder, const fs::path& file,
                                    LearnedEntry& learned) {
  const std::optional<FileStamp> stamp = regularFileStamp(file);
  if (!stamp) return {};
  const std::string name = file.filename().string();
  const ArchiveIndex index = loadIndex(folder);
  if (const IndexEntry* entry = indexedEntry(index, name, *stamp)) return entry->blocks;
  try {
    IndexEntry read = entryFromFile(file, *stamp);
    std::vector<std::string> blocks = read.blocks;
    learned = std::pair{name, std::move(read)};
    return blocks;
  } catch (const std::exception&) {
    // An unreadable transfer marks nothing as new.
    return {};
  }
}

// Holds the archive folder for one writer at a time (across processes) while it counts, names
// and indexes; where the folder will not open or the file system has no such locks, writers go on
// without.
FileLock lockArchive(const fs::path& folder) {
  return FileLock(folder, FileLock::Kind::Folder, FileLock::Wait::Yes);
}

struct KeptName {
  fs::path path;
  NameParts parts;
};

// The names in `folder` that follow the pattern, whatever they are.
std::vector<KeptName> keptNames(const fs::path& folder, std::error_code& ec) {
  std::vector<KeptName> names;
  fs::directory_iterator entries(folder, ec);
  if (ec) return names;
  for (auto at = fs::begin(entries); at != fs::end(entries);) {
    const fs::path path = at->path();
    at.increment(ec);
    if (ec) return names;
    if (auto parts = parseName(path.filename().native()))
      names.push_back({path, std::move(*parts)});
  }
  return names;
}

// The newest complete transfer of this serial number in `folder`, if any: regular files only. A
// folder that cannot be read has none: the transfer is then stored, which never loses anything.
std::optional<fs::path> newestCompleteOf(const fs::path& folder, std::string_view usbSerial) {
  std::error_code ec;
  std::optional<KeptName> newest;
  for (KeptName& kept : keptNames(folder, ec)) {
    if (!kept.parts.complete || !keptFrom(kept.parts, usbSerial)) continue;
    if (newest && orderOf(kept.parts) <= orderOf(newest->parts)) continue;
    if (regularFileStamp(kept.path)) newest = std::move(kept);
  }
  if (!newest) return std::nullopt;
  return newest->path;
}

// Whether a kept file holds the .dmp text `text()` of `length` characters; a file of another
// length is not read. Every file kept here was written by toDmpText, so equal bytes mean equal
// text. An unreadable file proves nothing: the transfer is then stored again.
template <typename MakeText>
bool keptFileHolds(const fs::path& file, std::uint64_t length, MakeText text) {
  const std::optional<FileStamp> stamp = regularFileStamp(file);
  if (!stamp || stamp->size != length) return false;
  try {
    return readRegularFile(file) == text();
  } catch (const FileError&) {
    return false;
  }
}

// Gives the written file its name, one count above the archive's highest.
fs::path commitTransfer(NewFileWriter& file, const fs::path& folder, const std::string& stem,
                        bool complete) {
  const FileLock lock = lockArchive(folder);
  std::error_code ec;
  std::uint64_t highest = 0;
  for (const KeptName& kept : keptNames(folder, ec))
    highest = std::max(highest, kept.parts.sequence);
  // Another writer without the lock may take a count at the same time: the next one is tried.
  return file.commit(
      [&](int copy) { return folder / transferName(highest + copy, stem, complete); });
}

// Adds a kept transfer (and `learned`, an entry found by reading a file the index lacked) to the
// index.
void indexTransfer(const fs::path& folder, const fs::path& kept,
                   std::span<const std::uint8_t> transfer, LearnedEntry learned) {
  const FileLock lock = lockArchive(folder);
  ArchiveIndex index = loadIndex(folder);
  if (learned) index.insert_or_assign(learned->first, std::move(learned->second));
  if (const std::optional<FileStamp> stamp = regularFileStamp(kept)) {
    index.insert_or_assign(kept.filename().string(),
                           IndexEntry{*stamp, transfer.size(), sectionBlockHashes(transfer)});
  }
  saveIndex(folder, index);
}

}  // namespace

bool namesIncompleteTransfer(const fs::path& file) {
  const std::optional<NameParts> parts = parseName(file.filename().string());
  return parts && !parts->complete;
}

fs::path archiveFolderFor(const char* xdgDataHome, const char* home) {
  if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute()) {
    return fs::path(xdgDataHome) / "korbi-link" / "transfers";
  }
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "korbi-link" / "transfers";
  }
  throw FileError("No folder for transfers: neither XDG_DATA_HOME nor HOME names one", {}, ENOENT);
}

fs::path defaultArchiveFolder() {
  const char* home = std::getenv("HOME");
  std::string fromPasswd;
  if (home == nullptr || *home == '\0') {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      fromPasswd = found->pw_dir;
      home = fromPasswd.c_str();
    }
  }
  return archiveFolderFor(std::getenv("XDG_DATA_HOME"), home);
}

std::string archiveSerialName(std::string_view usbSerial) {
  if (usbSerial.empty()) return std::string(kNoSerial);
  std::string name;
  for (const char c : usbSerial) {
    if (keptInName(c)) {
      name += c;
      continue;
    }
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
    name += escape;
  }
  // The word for no serial number is not left to one that is spelt the same.
  if (name == kNoSerial) name.replace(0, 1, "%75");
  return name;
}

ArchiveWriter::ArchiveWriter(fs::path folder, std::string_view usbSerial,
                             std::chrono::system_clock::time_point readAt)
    : folder_(std::move(folder)), serial_(usbSerial), readAt_(readAt) {
  previous_ = newestCompleteOf(folder_, serial_);
  try {
    // The name is only a pattern for the temporary file; finish() counts and names it.
    file_ = std::make_unique<NewFileWriter>(
        folder_ /
        transferName(0, stampOf(localTimeOf(readAt_)) + archiveSerialName(serial_), true));
  } catch (const std::exception&) {
    // finish() stores the transfer in one go and reports what stands in the way.
  }
  thread_ = std::thread([this] { run(); });
}

ArchiveWriter::~ArchiveWriter() {
  stopThread();
  if (indexing_.joinable()) indexing_.join();
}

void ArchiveWriter::stopThread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ArchiveWriter::run() {
  // The previous transfer's sections, from the index when it knows the file; reading the file
  // instead happens here, while the read goes on.
  if (previous_) previousBlocks_ = keptBlocks(folder_, *previous_, learned_);
  // Both buffers are reused from chunk to chunk.
  std::vector<std::uint8_t> bytes;
  std::string text;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return ending_ || !queued_.empty(); });
    if (queued_.empty()) return;
    bytes.swap(queued_);
    queued_.clear();
    lock.unlock();
    if (file_) {
      try {
        toDmpText(bytes, text);
        file_->append(text);
        textBytes_ += text.size();
      } catch (const std::exception&) {
        file_.reset();  // finish() tries once more with the whole transfer
      }
    }
    lock.lock();
  }
}

void ArchiveWriter::add(std::span<const std::uint8_t> bytes) {
  // The thread is woken for a good handful of bytes, not for every chunk of the line.
  constexpr std::size_t kWakeAt = 64 * 1024;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    added_ += bytes.size();
    wake = queued_.size() >= kWakeAt;
  }
  if (wake) wake_.notify_all();
}

ArchiveResult ArchiveWriter::finish(std::span<const std::uint8_t> transfer, bool complete) {
  bool streamed = false;
  {
    const std::lock_guard lock(mutex_);
    // More given than the transfer holds would be a caller's slip: stored in one go instead.
    streamed = thread_.joinable() && added_ <= transfer.size();
    if (streamed) {
      queued_.insert(queued_.end(), transfer.begin() + static_cast<std::ptrdiff_t>(added_),
                     transfer.end());
    }
  }
  wake_.notify_all();
  stopThread();
  if (!streamed) file_.reset();
  if (!file_) return archiveTransfer(folder_, transfer, serial_, readAt_, complete);
  if (complete && previous_ &&
      keptFileHolds(*previous_, textBytes_, [&] { return toDmpText(transfer); })) {
    file_.reset();
    return {*previous_, true, std::move(previousBlocks_)};
  }
  const fs::path kept = commitTransfer(
      *file_, folder_, stampOf(localTimeOf(readAt_)) + archiveSerialName(serial_), complete);
  file_.reset();
  // The index is only a help for later reads: it is brought up to date while the caller decodes.
  indexing_ =
      std::thread([this, kept, copy = std::vector<std::uint8_t>(transfer.begin(), transfer.end())] {
        try {
          indexTransfer(folder_, kept, copy, std::move(learned_));
        } catch (const std::exception&) {
          // The next listing reads the file instead.
        }
      });
  return {kept, false, std::move(previousBlocks_)};
}

ArchiveResult archiveTransfer(const fs::path& folder, std::span<const std::uint8_t> transfer,
                              std::string_view usbSerial,
                              std::chrono::system_clock::time_point readAt, bool complete) {
  const std::string text = toDmpText(transfer);
  const std::optional<fs::path> newest = newestCompleteOf(folder, usbSerial);
  LearnedEntry learned;
  std::vector<std::string> previousBlocks;
  if (newest) previousBlocks = keptBlocks(folder, *newest, learned);
  if (complete && newest &&
      keptFileHolds(*newest, text.size(), [&] { return std::string_view(text); })) {
    return {*newest, true, std::move(previousBlocks)};
  }
  const std::string stem = stampOf(localTimeOf(readAt)) + archiveSerialName(usbSerial);
  NewFileWriter file(folder / transferName(0, stem, complete));
  file.append(text);
  const fs::path kept = commitTransfer(file, folder, stem, complete);
  try {
    indexTransfer(folder, kept, transfer, std::move(learned));
  } catch (const std::exception&) {
    // The next listing reads the file instead.
  }
  return {kept, false, std::move(previousBlocks)};
}

std::vector<ArchivedTransfer> listArchive(const fs::path& folder) {
  std::error_code ec;
  std::vector<KeptName> names = keptNames(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) {
    throw FileError("Cannot read the folder " + folder.string() + ": " + ec.message(),
                    folder.string(), ec.value());
  }
  const ArchiveIndex index = loadIndex(folder);
  ArchiveIndex learned;  // entries read from files the index did not know
  std::vector<ArchivedTransfer> list;
  for (KeptName& kept : names) {
    ArchivedTransfer item;
    item.path = kept.path;
    item.sequence = kept.parts.sequence;
    item.readAt = kept.parts.readAt;
    item.serial = kept.parts.sequence == 0 && kept.parts.serial == kNoSerial
                      ? std::string()
                      : std::move(kept.parts.serial);
    item.copy = kept.parts.copy;
    item.complete = kept.parts.complete;
    // Only regular files are opened: a FIFO would wait for a writer, a device never end.
    struct stat info {};
    if (::stat(kept.path.c_str(), &info) != 0) {
      item.problem = "Cannot open " + kept.path.string() + ": " + std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
      continue;
    } else if (!S_ISREG(info.st_mode)) {
      item.problem = std::string("Not a transfer: ") + (S_ISFIFO(info.st_mode)   ? "a named pipe"
                                                        : S_ISSOCK(info.st_mode) ? "a socket"
                                                                                 : "a device");
    } else {
      const std::string name = kept.path.filename().string();
      const FileStamp stamp = stampOf(info);
      const IndexEntry* entry = indexedEntry(index, name, stamp);
      if (entry == nullptr) {
        try {
          entry = &learned.insert_or_assign(name, entryFromFile(kept.path, stamp)).first->second;
        } catch (const FileError& error) {
          item.problem = error.what();
        } catch (const DmpParseError& error) {
          item.problem = "Not .dmp text: " + std::string(error.what());
        }
      }
      if (entry != nullptr) {
        item.bytes = entry->bytes;
        item.sections = entry->blocks.size();
      }
    }
    list.push_back(std::move(item));
  }
  if (!learned.empty()) {
    // Merged into the index as it stands now: another writer may have added to it meanwhile.
    const FileLock lock = lockArchive(folder);
    ArchiveIndex current = loadIndex(folder);
    for (auto& [name, entry] : learned) current.insert_or_assign(name, std::move(entry));
    saveIndex(folder, current);
  }
  std::sort(list.begin(), list.end(), [](const ArchivedTransfer& a, const ArchivedTransfer& b) {
    return std::tuple(a.sequence, a.readAt, a.copy, a.path) >
           std::tuple(b.sequence, b.readAt, b.copy, b.path);
  });
  return list;
}

}  // namespace korbi
