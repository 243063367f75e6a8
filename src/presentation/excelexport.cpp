#include "presentation/excelexport.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/fileio.h"
#include "base/utf8.h"
#include "geometry/uniquenames.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

// Excel refuses sheet names longer than this, counted in characters.
constexpr std::size_t kMaxSheetNameLength = 31;
constexpr std::string_view kDefaultSheet = "Sheet1";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

constexpr std::array<const char*, 9> kHeaders{"TypeShot",  "Length",     "Depth IN",
                                              "Depth OUT", "Heading IN", "Heading OUT",
                                              "Pitch IN",  "Pitch OUT",  "Marker"};

// The library's defaults: shared strings, no ZIP64. Constant-memory mode is no faster here and
// keeps one open temporary file per sheet until the end, which fails past the process's file
// limit on a survey with many sections.
constexpr lxw_workbook_options kWorkbookOptions{LXW_FALSE, nullptr, LXW_FALSE};

// The length in bytes of the well-formed UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const Utf8Sequence sequence = utf8SequenceAt(s, i);
  return sequence.wellFormed ? sequence.length : 0;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The characters a sheet name may not hold become "_", a space "X", and a malformed byte "_".
std::string replacedSheetName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = utf8SequenceLength(name, i);
    if (length == 0) {
      out += '_';
      ++i;
      continue;
    }
    if (length == 1) {
      const char c = name[i];
      if (c == ' ') {
        out += 'X';
      } else if (std::string_view(":;<=>?@[]*/\\").find(c) != std::string_view::npos ||
                 isControl(static_cast<unsigned char>(c))) {
        out += '_';
      } else {
        out += c;
      }
    } else {
      out.append(name.substr(i, length));
    }
    i += length;
  }
  if (out.empty()) out = "_";
  if (out.front() == '\'') out.front() = '_';
  if (out.back() == '\'') out.back() = '_';
  return out;
}

// The base cut to leave room for the suffix within Excel's limit; `base` is well-formed UTF-8.
std::string fittedSheetName(const std::string& base, const std::string& suffix) {
  const std::size_t room = kMaxSheetNameLength - suffix.size();
  std::size_t characters = 0;
  std::size_t end = 0;
  while (end < base.size() && characters < room) {
    end += utf8SequenceLength(base, end);
    ++characters;
  }
  std::string name = base.substr(0, end);
  if (name.back() == '\'') name.back() = '_';
  return name + suffix;
}

// Text for a cell: characters XML cannot carry, and an underscore that would open such an
// escape, are written as "_xHHHH_" so that spreadsheet readers restore the original text.
std::string cellText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool escape = (c < 0x20 && c != '\t' && c != '\n') ||
                        (c == '_' && i + 1 < text.size() && text[i + 1] == 'x');
    if (escape) {
      out += "_x00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
      out += '_';
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

void check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR) {
    throw ExportError(std::string("Cannot write ") + what + ": " + lxw_strerror(error));
  }
}

// Rows are numbered from 1 and columns from 0 (A) here, as on the sheet.
void writeText(lxw_worksheet* sheet, int row, lxw_col_t col, const std::string& text) {
  check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row - 1), col, text.c_str(), nullptr),
        "a text cell");
}

void writeNumber(lxw_worksheet* sheet, int row, lxw_col_t col, double value) {
  check(worksheet_write_number(sheet, static_cast<lxw_row_t>(row - 1), col, value, nullptr),
        "a number cell");
}

// The workbook library prints its own "[ERROR] ..." lines on standard error; the caller words
// each failure itself, naming the file as the user gave it, so those lines are kept off the
// terminal while the library works.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Frees a workbook that never reached workbook_close.
struct WorkbookOwner {
  lxw_workbook* workbook;
  ~WorkbookOwner() {
    if (workbook) lxw_workbook_free(workbook);
  }
};

}  // namespace

std::vector<std::string> sheetNamesFor(const SectionList& list) {
  std::vector<std::string> bases;
  bases.reserve(list.sections.size());
  for (const auto& section : list.sections) bases.push_back(replacedSheetName(section->name));
  // Excel tells sheet names apart ignoring case, and the default sheet still exists while the
  // names are chosen, so its name counts as taken.
  return uniqueNames(bases, {std::string(kDefaultSheet)}, [](const std::string& base, int n) {
    return fittedSheetName(base, n == 1 ? "" : "(" + std::to_string(n) + ")");
  });
}

void writeTitleOnSheet(lxw_worksheet* sheet, const Section& section) {
  writeText(sheet, 1, 0, cellText(section.name));
  writeText(sheet, 2, 0, "Direction: " + std::string(nameOf(section.direction)));
  writeText(sheet, 2, 1, "Unit: METRIC");
  writeText(sheet, 3, 0, "Date: " + section.date.isoDate());
}

void writeHeaderOnSheet(lxw_worksheet* sheet, int row) {
  for (std::size_t col = 0; col < kHeaders.size(); ++col) {
    writeText(sheet, row, static_cast<lxw_col_t>(col), kHeaders[col]);
  }
}

void writeRowOnSheet(const Shot& shot, lxw_worksheet* sheet, int row) {
  writeText(sheet, row, 0, std::string(nameOf(shot.typeShot)));
  writeNumber(sheet, row, 1, shot.length);
  writeNumber(sheet, row, 2, shot.depthIn);
  writeNumber(sheet, row, 3, shot.depthOut);
  writeNumber(sheet, row, 4, static_cast<double>(shot.headingIn) / 10.0);
  writeNumber(sheet, row, 5, static_cast<double>(shot.headingOut) / 10.0);
  writeNumber(sheet, row, 6, static_cast<double>(shot.pitchIn) / 10.0);
  writeNumber(sheet, row, 7, static_cast<double>(shot.pitchOut) / 10.0);
  writeNumber(sheet, row, 8, static_cast<double>(shot.marker));
}

void exportAsExcel(const SectionList& list, const fs::path& file) {
  const std::vector<std::string> names = sheetNamesFor(list);

  // The workbook is written beside the target and renamed over it only once it is complete.
  std::optional<AtomicFileTarget> target;
  try {
    target.emplace(file);
  } catch (const FileError& error) {
    throw ExportError(error.what());
  }

  lxw_workbook_options options = kWorkbookOptions;
  const QuietStandardError quiet;
  WorkbookOwner owner{workbook_new_opt(target->temporaryPath().c_str(), &options)};
  if (!owner.workbook) throw ExportError("Cannot create a workbook for " + file.string());

  const auto addSheet = [&](const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(owner.workbook, name.c_str());
    if (!sheet) throw ExportError("Cannot add the sheet " + name + " to " + file.string());
    return sheet;
  };
  if (list.sections.empty()) addSheet(std::string(kDefaultSheet));
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    lxw_worksheet* sheet = addSheet(names[i]);
    writeTitleOnSheet(sheet, section);
    writeHeaderOnSheet(sheet, 5);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
      writeRowOnSheet(section.shots[k], sheet, 6 + static_cast<int>(k));
    }
  }

  // workbook_close frees the workbook whatever its outcome.
  const lxw_error closed = workbook_close(owner.workbook);
  owner.workbook = nullptr;
  if (closed != LXW_NO_ERROR) {
    throw ExportError("Cannot write " + file.string() + ": " + lxw_strerror(closed));
  }
  try {
    target->commit();
  } catch (const FileError& error) {
    throw ExportError(error.what());
  }
}

}  // namespace korbi
