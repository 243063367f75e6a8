/*
 * Keeps raw transfers as .dmp text files and finds them again by their names, which carry local
 * time, serial, copy number and completeness. During a read, ArchiveWriter::add() queues bytes
 * under a mutex and a worker thread appends them as text to a new file; finish() queues the
 * remainder, joins the thread and then names or drops the file. When that route fails, finish()
 * falls back to archiveTransfer, which writes everything at once. Both compare a complete transfer
 * with the newest kept one of its serial before storing it. listArchive parses the names back and
 * decodes the files to describe them.
 */
#include "transferarchive.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "dmpformat.h"
#include "fileio.h"
#include "transferdecoder.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kExtension = ".dmp";
constexpr std::string_view kIncomplete = "_incomplete";
// "YYYY-MM-DD_HHMMSS_": the stamp and the separator before the serial.
constexpr std::size_t kStampLength = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The slash is not in this set, so a serial made of these characters cannot add a folder level to
// the archive path.
bool isSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '.' ||
         c == '_' || c == '-';
}

std::string twoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The constructor swallows this exception along with any other failure to open the file; finish()
// and archiveTransfer let it reach their caller.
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
  // Padding keeps the separators at the fixed positions that stampIn tests: year 987 becomes
  // "0987".
  std::string year = std::to_string(at.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "-" + twoDigits(at.month) + "-" + twoDigits(at.day) + "_" + twoDigits(at.hour) +
         twoDigits(at.minute) + twoDigits(at.second) + "_";
}

// STEM_N_incomplete.dmp: the copy number from 2 on, the mark for an incomplete transfer.
fs::path archiveName(const fs::path& folder, const std::string& stem, int copy, bool complete) {
  const std::string number = copy > 1 ? "_" + std::to_string(copy) : "";
  const std::string mark = complete ? "" : std::string(kIncomplete);
  return folder / (stem + number + mark + std::string(kExtension));
}

// Does no bounds check of its own: the caller must know that pos + length lies within the text, as
// stampIn does after testing for 18 characters.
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
  const auto year = numberAt(name, 0, 4), month = numberAt(name, 5, 2),
             day = numberAt(name, 8, 2), hour = numberAt(name, 11, 2),
             minute = numberAt(name, 13, 2), second = numberAt(name, 15, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Only field ranges are checked, so day 31 passes in every month. Second 60 is allowed because
  // localtime_r can report a leap second.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  return LocalDateTime{*year, *month, *day, *hour, *minute, *second};
}

// The N of a "_N" suffix: 2 or more, written without leading zeros.
std::optional<int> copyNumber(std::string_view digits) {
  // Nine digits at most fit an int, so the conversion cannot overflow.
  if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit, so the end test is what refuses "2a". A "_1" is
  // refused too, because archiveName writes no number for the first copy.
  if (error != std::errc() || end != digits.data() + digits.size() || value < 2) {
    return std::nullopt;
  }
  return value;
}

// The time in a kept file's name and what stands between the stamp and ".dmp".
std::optional<std::pair<LocalDateTime, std::string_view>> stampAndRest(std::string_view name) {
  const auto readAt = stampIn(name);
  if (!readAt || !name.ends_with(kExtension)) return std::nullopt;
  // The length cannot underflow: a valid stamp has digits and then "_" in its last places, so
  // ".dmp" cannot overlap it. The returned view points into the caller's name and lives no longer
  // than that.
  return std::pair{*readAt,
                   name.substr(kStampLength, name.size() - kStampLength - kExtension.size())};
}

struct NameParts {
  LocalDateTime readAt;
  std::string serial;
  int copy = 1;
  bool complete = true;
};

// Undoes archiveName from the right: "KRB-0001_2_incomplete" first loses the mark, then "_2"
// becomes copy 2, and "KRB-0001" is left as the serial.
std::optional<NameParts> parseName(std::string_view name) {
  const auto stamped = stampAndRest(name);
  if (!stamped) return std::nullopt;
  std::string_view rest = stamped->second;
  NameParts parts{stamped->first, {}, 1, true};
  if (rest.size() > kIncomplete.size() && rest.ends_with(kIncomplete)) {
    parts.complete = false;
    rest.remove_suffix(kIncomplete.size());
  }
  const std::size_t underscore = rest.rfind('_');
  // An underscore in first place is not split off, since that would leave no serial: "_2" stays a
  // serial with copy 1.
  if (underscore != std::string_view::npos && underscore > 0) {
    if (const auto copy = copyNumber(rest.substr(underscore + 1))) {
      parts.copy = *copy;
      rest = rest.substr(0, underscore);
    }
  }
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), isSafe)) return std::nullopt;
  // Copied because the view may point into a temporary name, as it does when listArchive calls.
  parts.serial = std::string(rest);
  return parts;
}

// When `name` holds a complete transfer of `serial`: its time and copy number. Matched against
// the serial itself, so that an instrument whose serial ends in _N still finds its own files.
std::optional<std::pair<LocalDateTime, int>> completeTransferOf(std::string_view name,
                                                                std::string_view serial) {
  const auto stamped = stampAndRest(name);
  if (!stamped) return std::nullopt;
  const auto& [readAt, rest] = *stamped;
  // For serial "A_2", the rest "A_2" is copy 1 and "A_2_3" is copy 3. The mark of an incomplete
  // transfer fails in copyNumber, as it is not a number.
  if (!rest.starts_with(serial)) return std::nullopt;
  if (rest.size() == serial.size()) return std::pair{readAt, 1};
  if (rest[serial.size()] != '_') return std::nullopt;
  const auto copy = copyNumber(rest.substr(serial.size() + 1));
  if (!copy) return std::nullopt;
  return std::pair{readAt, *copy};
}

// The newest complete transfer of `serial` in `folder`, if any. A folder that cannot be read
// has none: the transfer is then stored, which never loses anything.
std::optional<fs::path> newestCompleteOf(const fs::path& folder, std::string_view serial) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> newest;
  std::pair<LocalDateTime, int> newestKey;
  // An error while advancing ends the search, and the newest file found up to then is still
  // returned.
  for (auto at = fs::begin(entries); !ec && at != fs::end(entries); at.increment(ec)) {
    const fs::directory_entry& entry = *at;
    const auto key = completeTransferOf(entry.path().filename().native(), serial);
    // The time decides first and the copy number breaks ties, so copy 3 beats copy 2 of the same
    // second.
    if (!key || (newest && *key <= newestKey)) continue;
    std::error_code typeError;
    if (entry.is_directory(typeError)) continue;
    newest = entry.path();
    newestKey = *key;
  }
  return newest;
}

// Whether a kept file holds the .dmp text `text()` of `length` characters; a file of another
// length is not read. Every file kept here was written by toDmpText, so equal bytes mean equal
// text. An unreadable file proves nothing: the transfer is then stored again.
template <typename MakeText>
bool keptFileHolds(const fs::path& file, std::uint64_t length, MakeText text) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  // The length test comes first so that the file is read and text() is called only when the two
  // could be equal.
  if (ec || size != length) return false;
  try {
    return readWholeFile(file) == text();
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace

fs::path archiveFolderFor(const char* xdgDataHome, const char* home) {
  // An empty or relative XDG_DATA_HOME is not absolute and falls through to HOME.
  if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute()) {
    return fs::path(xdgDataHome) / "korbi-link" / "transfers";
  }
  if (home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / "korbi-link" / "transfers";
  }
  throw FileError("No folder for transfers: neither XDG_DATA_HOME nor HOME names one", {},
                  ENOENT);
}

fs::path defaultArchiveFolder() {
  const char* home = std::getenv("HOME");
  // Declared outside the block because home may point into it until archiveFolderFor returns;
  // pw_dir itself points into the buffer, which ends with the block.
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

// Works byte by byte, so a two-byte UTF-8 letter becomes "__". Applying it again changes nothing,
// which lets finish() pass the converted serial_ to archiveTransfer.
std::string archiveSerialName(std::string_view usbSerial) {
  if (usbSerial.empty()) return "unknown";
  std::string name(usbSerial);
  for (char& c : name) {
    if (!isSafe(c)) c = '_';
  }
  return name;
}

ArchiveWriter::ArchiveWriter(fs::path folder, std::string_view usbSerial,
                             std::chrono::system_clock::time_point readAt)
    : folder_(std::move(folder)), serial_(archiveSerialName(usbSerial)), readAt_(readAt) {
  // Looked up before this read's own file is created, so the read can only be compared with
  // earlier transfers.
  previous_ = newestCompleteOf(folder_, serial_);
  try {
    file_ = std::make_unique<NewFileWriter>(nameFor(1, true));
  } catch (const std::exception&) {
    // finish() stores the transfer in one go and reports what stands in the way.
  }
  // Started last, since run() uses file_ and the queue without waiting for the constructor.
  thread_ = std::thread([this] { run(); });
}

ArchiveWriter::~ArchiveWriter() { stopThread(); }

// Can be called twice: after finish() has joined the thread, the destructor finds nothing to join.
// Setting ending_ under the mutex keeps the worker from missing the wake-up between its test and
// its sleep. Once joined, file_ and textBytes_ belong to the caller.
void ArchiveWriter::stopThread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

fs::path ArchiveWriter::nameFor(int copy, bool complete) const {
  return archiveName(folder_, stampOf(localTimeOf(readAt_)) + serial_, copy, complete);
}

void ArchiveWriter::run() {
  // Both buffers are reused from chunk to chunk.
  std::vector<std::uint8_t> bytes;
  std::string text;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return ending_ || !queued_.empty(); });
    // An empty queue here means ending_ is set. Bytes still queued at the end are written first,
    // so stopping loses none of them.
    if (queued_.empty()) return;
    // The swap takes the whole queue without copying and gives queued_ the previous buffer, whose
    // capacity is kept. The slow conversion and writing then run unlocked, so add() does not wait
    // for the disk.
    bytes.swap(queued_);
    queued_.clear();
    lock.unlock();
    // After a failure the loop goes on emptying the queue without writing, so add() and
    // stopThread() work as before.
    if (file_) {
      try {
        toDmpText(bytes, text);
        file_->append(text);
        // finish() uses this count as the text length of the whole transfer, so it must grow with
        // every successful append.
        textBytes_ += text.size();
      } catch (const std::exception&) {
        file_.reset();  // finish() tries once more with the whole transfer
      }
    }
    lock.lock();
  }
}

// Copies the bytes, so the caller may reuse its buffer at once. added_ tells finish() where the
// unqueued remainder starts.
void ArchiveWriter::add(std::span<const std::uint8_t> bytes) {
  {
    const std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    added_ += bytes.size();
  }
  wake_.notify_all();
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
  // Only touched after the join, because the worker uses file_ without the lock.
  if (!streamed) file_.reset();
  if (!file_) return archiveTransfer(folder_, transfer, serial_, readAt_, complete);
  if (complete && previous_ &&
      keptFileHolds(*previous_, textBytes_, [&] { return toDmpText(transfer); })) {
    file_.reset();
    return {*previous_, true};
  }
  // Whether the read was complete is known only now, so the final name is built here and not taken
  // from the constructor.
  const fs::path kept = file_->commit([&](int copy) { return nameFor(copy, complete); });
  file_.reset();
  return {kept, false};
}

ArchiveResult archiveTransfer(const fs::path& folder, std::span<const std::uint8_t> transfer,
                              std::string_view usbSerial,
                              std::chrono::system_clock::time_point readAt, bool complete) {
  const std::string serial = archiveSerialName(usbSerial);
  const std::string text = toDmpText(transfer);
  // An incomplete transfer is stored without looking for a repeat.
  if (complete) {
    if (const auto newest = newestCompleteOf(folder, serial);
        newest && keptFileHolds(*newest, text.size(), [&] { return std::string_view(text); })) {
      return {*newest, true};
    }
  }
  const std::string stem = stampOf(localTimeOf(readAt)) + serial;
  return {writeNewFileAtomically(
              [&](int copy) { return archiveName(folder, stem, copy, complete); }, text),
          false};
}

std::vector<ArchivedTransfer> listArchive(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) {
    throw FileError("Cannot read the folder " + folder.string() + ": " + ec.message(),
                    folder.string(), ec.value());
  }
  std::vector<ArchivedTransfer> list;
  for (auto at = fs::begin(entries); at != fs::end(entries);) {
    // Copied because advancing the iterator invalidates the reference. Advancing before the checks
    // lets continue skip an entry without repeating it.
    const fs::directory_entry entry = *at;
    at.increment(ec);
    if (ec) {
      throw FileError("Cannot read the folder " + folder.string() + ": " + ec.message(),
                      folder.string(), ec.value());
    }
    const auto parts = parseName(entry.path().filename().native());
    std::error_code typeError;
    if (!parts || entry.is_directory(typeError)) continue;
    ArchivedTransfer item;
    item.path = entry.path();
    item.readAt = parts->readAt;
    item.serial = parts->serial;
    item.copy = parts->copy;
    item.complete = parts->complete;
    try {
      // Each matching file is read and decoded in full, so the cost grows with the archive. If
      // this throws, the item is still listed, with its counts at 0.
      const std::vector<std::uint8_t> bytes = parseDmpText(readWholeFile(item.path));
      item.bytes = bytes.size();
      item.sections = sectionBlocks(bytes).size();
    } catch (const FileError& error) {
      item.problem = error.what();
    } catch (const DmpParseError& error) {
      item.problem = "Not .dmp text: " + std::string(error.what());
    }
    list.push_back(std::move(item));
  }
  std::sort(list.begin(), list.end(), [](const ArchivedTransfer& a, const ArchivedTransfer& b) {
    if (a.readAt != b.readAt) return a.readAt > b.readAt;
    if (a.copy != b.copy) return a.copy > b.copy;
    // The path settles ties between instruments read in the same second, so the order does not
    // depend on how the folder is enumerated.
    return a.path > b.path;
  });
  return list;
}

}  // namespace korbi
