/*
 * Checks the Excel export by writing real workbooks and reading them back with another library, so
 * the tests see what a different program would see. readBack runs a Python script and turns its
 * output into sheets of addressed cells, which the tests compare with cells built by hand. The
 * fixture gives a test its own temporary folder and can list what is left in it, which shows
 * whether a failed export cleaned up. The rules for paths and sheet names are tested without
 * writing a file.
 */
#include "presentation/excelexport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/shots.h"

namespace korbi {
namespace {
namespace fs = std::filesystem;

// A cell as a spreadsheet reader sees it: 's' with a text, or 'n' with a number.
struct Cell {
  char type = '?';
  std::string text;
  double number = 0.0;
  // Numbers are compared exactly, so a value must come back as the very double the test names. The
  // field a type does not use has to keep its default, as text() and number() below leave it.
  bool operator==(const Cell&) const = default;
};
// Lets GoogleTest print readable cells when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Cell& c) {
  return c.type == 'n' ? out << "n:" << c.number : out << c.type << ":\"" << c.text << "\"";
}
Cell text(std::string t) { return {'s', std::move(t), 0.0}; }
Cell number(double n) { return {'n', "", n}; }

struct Sheet {
  std::string name;
  // Keyed by address, such as B6. Comparing whole maps also catches a cell that should not be
  // there.
  std::map<std::string, Cell> cells;
};

// Two hex digits make one byte, so 414231 gives AB1. The encoding lets names with blanks, NULs or
// line breaks pass through output that is split at whitespace. A lone last digit is ignored, and
// std::stoi throws on text that is not hex.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Reads the workbook back with openpyxl through tests/data/read_xlsx.py.
std::vector<Sheet> readBack(const fs::path& file) {
  // The single quotes keep a path with spaces together as one argument for the shell.
  const std::string command = std::string(KORBI_PYTHON) + " " + KORBI_TEST_DATA_DIR +
                              "/read_xlsx.py '" + file.string() + "'";
  // The deleter closes the pipe if something throws while the output is read.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    output.append(buffer, n);
  }
  // release() takes the pipe from its owner, so it is closed once, and here, where the exit status
  // can be had.
  const int status = pclose(pipe.release());
  // A reader ended by a signal has no exit code, hence the two checks. Throwing keeps a test from
  // comparing against output that broke off halfway.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the reader failed on " + file.string());
  }
  std::vector<Sheet> sheets;
  std::istringstream lines(output);
  std::string kind, address, type, value;
  // A line is either the word sheet with a name, or a kind, an address, a type and a value. Words
  // are split at whitespace, so the parsing counts on a value being present on each line, and on a
  // sheet line coming before its cells.
  while (lines >> kind) {
    if (kind == "sheet") {
      lines >> value;
      sheets.push_back({fromHex(value), {}});
    } else {
      lines >> address >> type >> value;
      // A type other than s or n keeps an empty text and zero, so such a cell differs from the
      // expected ones by its type.
      Cell cell{type[0], "", 0.0};
      if (cell.type == 's') cell.text = fromHex(value);
      if (cell.type == 'n') cell.number = std::strtod(value.c_str(), nullptr);
      sheets.back().cells[address] = cell;
    }
  }
  return sheets;
}

std::vector<std::string> namesOf(const std::vector<Sheet>& sheets) {
  std::vector<std::string> names;
  for (const Sheet& s : sheets) names.push_back(s.name);
  return names;
}

std::shared_ptr<const Section> sectionNamed(
    std::string name, std::vector<Shot> shots = {},
    SurveyDirection direction = SurveyDirection::SURVEY_IN) {
  auto s = std::make_shared<Section>();
  s->name = std::move(name);
  s->shots = std::move(shots);
  s->direction = direction;
  // The time is set as well, but the expected title block shows just the date.
  s->date = LocalDateTime::fromFields(2023, 5, 14, 10, 30);
  return s;
}

SectionList listOfNames(const std::vector<std::string>& names) {
  SectionList list;
  for (const std::string& n : names) list.sections.push_back(sectionNamed(n));
  return list;
}

class ExcelExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the six X characters, so it needs a modifiable
    // string, and dir_ is taken from it afterwards.
    std::string pattern = (fs::temp_directory_path() / "korbi-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Runs after a failed test as well, so no folder stays behind.
  void TearDown() override { fs::remove_all(dir_); }

  // Every file left in the folder, so a failed export can be seen to leave no temporary behind.
  std::vector<std::string> filesInDir() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      files.push_back(fs::relative(entry.path(), dir_).string());
    }
    // Directory iteration has no fixed order, so the names are sorted to be comparable. Subfolders
    // are listed too.
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path dir_;
};

// Only the end of the path counts: .xlsx in the middle does not, nor does a file called xlsx
// without the dot.
TEST(XlsxPathFor, AppendsTheExtensionUnlessPresentInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"survey", "survey.xlsx"},         {"survey.XLSX", "survey.XLSX"},
      {"survey.xls", "survey.xls.xlsx"}, {"/tmp/cave.XlSx", "/tmp/cave.XlSx"},
      {"a.xlsx.bak", "a.xlsx.bak.xlsx"}, {"xlsx", "xlsx.xlsx"},
  };
  for (const auto& [chosen, expected] : cases) EXPECT_EQ(xlsxPathFor(chosen), expected);
}

// A space becomes X, and characters that are refused become an underscore, as does an apostrophe
// at either end, while one in the middle stays. Well-formed UTF-8 is kept, unlike in the survey
// names of the cave formats. Names must differ by more than letter case, and a repeated one gets
// the first free number in brackets.
TEST(SheetNamesFor, ReplacesForbiddenCharactersAndNumbersDuplicates) {
  const std::string long40(40, 'L');
  // The suffix counts towards Excel's limit of 31 characters: two names of 40 letters give one of
  // 31 and one of 28 + 3. Sheet1 is taken from the start, so a section of that name becomes
  // Sheet1(2) even when it stands alone.
  const struct {
    const char* label;
    std::vector<std::string> sections;
    std::vector<std::string> sheets;
  } cases[] = {
      {"no section", {}, {}},
      {"duplicates", {"S01", "S01", "S01"}, {"S01", "S01(2)", "S01(3)"}},
      {"the default sheet's name is taken", {"Sheet1"}, {"Sheet1(2)"}},
      {"taken ignoring case", {"sheet1", "abc", "ABC"}, {"sheet1(2)", "abc", "ABC(2)"}},
      {"a suffixed name already present", {"S01(2)", "S01", "S01"}, {"S01(2)", "S01", "S01(3)"}},
      {"the eight replacements", {":;<", "=>?", "@ a"}, {"___", "___(2)", "_Xa"}},
      {"a:b and a b", {"a:b", "a b"}, {"a_b", "aXb"}},
      {"characters Excel refuses", {"[x]", "*/\\"}, {"_x_", "___"}},
      {"apostrophe at either end", {"'ab", "ab'", "a'b"}, {"_ab", "ab_", "a'b"}},
      {"control characters",
       {std::string("a\0b", 3), "\x01\x1f\x7f", "\t\n\r"},
       {"a_b", "___", "___(2)"}},
      {"empty name", {""}, {"_"}},
      {"malformed and well-formed UTF-8",
       {std::string("\xff") + "ab", "\xc3\xa9t\xc3\xa9"},
       {"_ab", "\xc3\xa9t\xc3\xa9"}},
      {"kept within 31 characters",
       {long40, long40},
       {long40.substr(0, 31), long40.substr(0, 28) + "(2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sheetNamesFor(listOfNames(c.sections)), c.sheets);
  }
}

TEST_F(ExcelExport, EmptyListGivesTheEmptyDefaultSheet) {
  const fs::path file = dir_ / "empty.xlsx";
  // A workbook must hold at least one sheet, so an empty list cannot give a file without any.
  exportAsExcel(SectionList{}, file);
  const std::vector<Sheet> sheets = readBack(file);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].name, "Sheet1");
  EXPECT_TRUE(sheets[0].cells.empty());
}

TEST_F(ExcelExport, WritesTitleHeaderAndOneRowPerShot) {
  // The second shot uses the ends of the signed 16-bit range, -32768 and 32767, which must arrive
  // as -3276.8 and 3276.7 without clipping or wrapping. Its negative length also keeps its sign,
  // where the cave formats write it positive.
  SectionList list;
  list.sections.push_back(sectionNamed("AB1",
                                       {Shot{.typeShot = TypeShot::STD,
                                             .length = 12.34,
                                             .headingIn = 1234,
                                             .headingOut = 902,
                                             .pitchIn = -300,
                                             .pitchOut = -15,
                                             .marker = 200,
                                             .depthIn = 2.0,
                                             .depthOut = 5.0},
                                        Shot{.typeShot = TypeShot::CSA,
                                             .length = -327.68,
                                             .headingIn = -32768,
                                             .headingOut = 32767,
                                             .pitchIn = 7,
                                             .depthIn = -0.01,
                                             .depthOut = 327.67},
                                        testing::shotOf(TypeShot::EOC, 0, 0, 0, 0)},
                                       SurveyDirection::SURVEY_OUT));
  list.sections.push_back(sectionNamed("C02"));
  const fs::path file = dir_ / "nested" / "folders" / "survey.xlsx";
  exportAsExcel(list, file);

  const std::vector<Sheet> sheets = readBack(file);
  // The default sheet is gone once there are sections; only their own sheets remain, in list
  // order.
  ASSERT_EQ(namesOf(sheets), (std::vector<std::string>{"AB1", "C02"}));
  // Row 4 stays empty and so is missing from the map. The column titles are in row 5 and the first
  // shot is in row 6.
  std::map<std::string, Cell> expected = {
      {"A1", text("AB1")},          {"A2", text("Direction: SURVEY_OUT")},
      {"B2", text("Unit: METRIC")}, {"A3", text("Date: 2023-05-14")},
      {"A5", text("TypeShot")},     {"B5", text("Length")},
      {"C5", text("Depth IN")},     {"D5", text("Depth OUT")},
      {"E5", text("Heading IN")},   {"F5", text("Heading OUT")},
      {"G5", text("Pitch IN")},     {"H5", text("Pitch OUT")},
      {"I5", text("Marker")},
  };
  // Copied before the shot rows are added, for use with the section that has none.
  const std::map<std::string, Cell> header = expected;
  const std::map<std::string, Cell> rows = {
      {"A6", text("STD")},    {"B6", number(12.34)},   {"C6", number(2.0)},
      {"D6", number(5.0)},    {"E6", number(123.4)},   {"F6", number(90.2)},
      {"G6", number(-30.0)},  {"H6", number(-1.5)},    {"I6", number(200)},
      {"A7", text("CSA")},    {"B7", number(-327.68)}, {"C7", number(-0.01)},
      {"D7", number(327.67)}, {"E7", number(-3276.8)}, {"F7", number(3276.7)},
      {"G7", number(0.7)},    {"H7", number(0.0)},     {"I7", number(0)},
      {"A8", text("EOC")},    {"B8", number(0)},       {"C8", number(0)},
      {"D8", number(0)},      {"E8", number(0)},       {"F8", number(0)},
      {"G8", number(0)},      {"H8", number(0)},       {"I8", number(0)},
  };
  // insert() leaves existing keys alone, which does no harm here because the rows start below the
  // header.
  expected.insert(rows.begin(), rows.end());
  EXPECT_EQ(sheets[0].cells, expected);

  // A section without shots: the title block and the header row only.
  std::map<std::string, Cell> empty = header;
  // Name and direction are all that differs between the two title blocks, since sectionNamed gives
  // both sections the same date.
  empty["A1"] = text("C02");
  empty["A2"] = text("Direction: SURVEY_IN");
  EXPECT_EQ(sheets[1].cells, empty);
}

TEST_F(ExcelExport, SheetNamesAreAcceptedAndTitlesKeepTheSectionNames) {
  const std::vector<std::string> names = {"S01", "S01", "S01", "Sheet1", "a:b", "a b",
                                          "abc", "ABC", "[x]", "'ab",    "Q?'"};
  const fs::path file = dir_ / "names.xlsx";
  exportAsExcel(listOfNames(names), file);
  const std::vector<Sheet> sheets = readBack(file);
  EXPECT_EQ(namesOf(sheets),
            (std::vector<std::string>{"S01", "S01(2)", "S01(3)", "Sheet1(2)", "a_b", "aXb", "abc",
                                      "ABC(2)", "_x_", "_ab", "Q__"}));
  ASSERT_EQ(sheets.size(), names.size());
  // The title in A1 keeps the name as recorded, so a section can still be recognised after its
  // sheet was renamed. at() throws if the cell is missing, which fails the test.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(sheets[i].cells.at("A1").text, names[i]);
}

TEST_F(ExcelExport, TitleReadsBackExactlyWhateverTheCharacters) {
  // XML cannot carry most control characters, so a workbook stores them as _xHHHH_. A name that
  // already contains such a pattern needs its underscore escaped, or _x0041_ would read back as A.
  // _x0 and x__ only resemble the pattern and must survive as well. In the last name the literal
  // is split because the hex escape would otherwise take in the letters a and b.
  const std::vector<std::string> names = {std::string("\0\x01\r", 3),
                                          "\t\n\x1f",
                                          "\x0b\x0c\x7f",
                                          "_x0",
                                          "_x0041_",
                                          "a_x005F_b",
                                          "x__",
                                          "\xff"
                                          "ab"};
  const fs::path file = dir_ / "titles.xlsx";
  exportAsExcel(listOfNames(names), file);
  const std::vector<Sheet> sheets = readBack(file);
  ASSERT_EQ(sheets.size(), names.size());
  // Stops before the last name, which cannot come back unchanged and is checked on its own.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    EXPECT_EQ(sheets[i].cells.at("A1").text, names[i]) << "section " << i;
  }
  // A byte that is not UTF-8 cannot reach the file as it is; it reads back as U+FFFD.
  EXPECT_EQ(sheets.back().cells.at("A1").text,
            "\xEF\xBF\xBD"
            "ab");
}

TEST_F(ExcelExport, ReplacesAnExistingFile) {
  const fs::path file = dir_ / "survey.xlsx";
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the export begins.
  std::ofstream(file) << "old content";
  exportAsExcel(listOfNames({"N01"}), file);
  EXPECT_EQ(namesOf(readBack(file)), std::vector<std::string>{"N01"});
  // One file in the folder also shows that no temporary file outlived the replacement.
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"survey.xlsx"});
}

TEST_F(ExcelExport, FailureReportsAndKeepsThePreviousFile) {
  const fs::path file = dir_ / "survey.xlsx";
  std::ofstream(file) << "old content";
  std::ofstream(dir_ / "plain-file") << "x";
  fs::create_directory(dir_ / "folder");

  // A title longer than a cell can hold fails inside the workbook library.
  SectionList tooLong = listOfNames({std::string(40000, 'N')});
  const struct {
    const char* label;
    const SectionList& list;
    fs::path target;
  } cases[] = {
      {"cell text too long", tooLong, file},
      {"target is a folder", tooLong, dir_ / "folder"},
      {"parent is a file", tooLong, dir_ / "plain-file" / "survey.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      exportAsExcel(c.list, c.target);
      ADD_FAILURE() << "no error reported";
    } catch (const ExportError& error) {
      // The reason has to be a single line that is not empty, so it can be shown as one message.
      const std::string reason = error.what();
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old content");
  // The list names just what the test itself created, so the three failures left nothing behind.
  EXPECT_EQ(filesInDir(), (std::vector<std::string>{"folder", "plain-file", "survey.xlsx"}));
}

TEST_F(ExcelExport, ReadOnlyFolderIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  // Without write permission the folder can still be entered and listed, but no file can be
  // created in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(exportAsExcel(listOfNames({"R01"}), folder / "survey.xlsx"), ExportError);
  // Gives write permission back before TearDown removes the folder. EXPECT_THROW does not end the
  // test when it fails, so this line is reached in that case too.
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace korbi
