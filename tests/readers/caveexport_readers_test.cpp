// The exports of a realistic survey, read by the programs cavers use: Survex's cavern and Therion
// must accept them and place the stations where the plan sketch does; Python's csv module must
// read the table back field for field.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "caveexport.h"
#include "compassexport.h"
#include "legchecks.h"
#include "mapsurvey.h"
#include "samplesurvey.h"

namespace korbi {
namespace {
namespace fs = std::filesystem;

constexpr double kTolerance = 0.01;  // metres

struct ProgramRun {
  int status = -1;
  std::string output;  // standard output and standard error together
};

ProgramRun runCommand(const std::string& command) {
  ProgramRun run;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return run;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    run.output.append(buffer, n);
  }
  const int status = pclose(pipe.release());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& word) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (lowerCase(line).find(word) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

struct Node {
  double east = 0.0;
  double north = 0.0;
  double altitude = 0.0;
};

// The stations of a .3d file by lower-case name, as dump3d lists them.
std::map<std::string, Node> nodesOf(const fs::path& file) {
  const ProgramRun run = runCommand(std::string(KORBI_DUMP3D) + " " + quoted(file));
  EXPECT_EQ(run.status, 0) << run.output;
  std::map<std::string, Node> nodes;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind;
    std::string name;
    Node node;
    if (fields >> kind >> node.east >> node.north >> node.altitude >> name && kind == "NODE" &&
        name.size() > 2) {
      nodes[lowerCase(name.substr(1, name.size() - 2))] = node;
    }
  }
  return nodes;
}

SectionList listOf(std::vector<Section> sections) {
  SectionList list;
  for (Section& section : sections) {
    list.sections.push_back(std::make_shared<const Section>(std::move(section)));
  }
  return list;
}

// The sample survey, plus a second dive that reused the name A01, a section with one leg whose
// depth change exceeds its length, and a section without shots.
SectionList realisticSurvey() {
  std::vector<Section> sections = sim::sampleSurvey();
  Section again = sections[1];
  again.name = "A01";
  Section steep = sections[4];
  steep.name = "a,\"";
  Shot& leg = steep.shots[2];
  leg.depthOut = leg.depthIn + leg.length + 1.5;
  Section empty;
  empty.name = "E01";
  empty.date = LocalDateTime{2023, 6, 18, 8, 0, 0};
  sections.push_back(again);
  sections.push_back(steep);
  sections.push_back(empty);
  return listOf(std::move(sections));
}

// The sketch has no position for the stations after the steep leg (the third of seven).
constexpr std::size_t kStationsPastTheSteepLeg = 4;

// A folder of the test's own, named after the process so that builds testing side by side keep
// apart; it stays behind when the test failed, to look at the files.
class Workspace {
 public:
  explicit Workspace(const std::string& name)
      : path_(fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Workspace() {
    if (!::testing::Test::HasFailure()) fs::remove_all(path_);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool isAvailable(const std::string& program) {
  return !program.empty() && program.find("-NOTFOUND") == std::string::npos;
}

// Compares the stations a reader placed with the sketch's plan, station by station, until the
// plan has no position (after a leg steeper than its length). Gives the number compared.
std::size_t expectPlanMatches(const SectionList& list, const std::map<std::string, Node>& nodes) {
  const std::vector<std::string> names = surveyNamesFor(list);
  std::size_t compared = 0;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    MapSurvey plan;
    plan.buildMap(*list.sections[i]);
    for (std::size_t k = 0; k < plan.points.size(); ++k) {
      const MapPoint point = plan.points[k];
      if (std::isnan(point.x) || std::isnan(point.y)) break;
      const std::string station = lowerCase(names[i]) + "." + std::to_string(k);
      SCOPED_TRACE(station);
      const auto node = nodes.find(station);
      if (node == nodes.end()) {
        ADD_FAILURE() << "no such station";
        break;
      }
      // The plan's x grows westward, the easting eastward.
      EXPECT_NEAR(-node->second.east, point.x, kTolerance);
      EXPECT_NEAR(node->second.north, point.y, kTolerance);
      ++compared;
    }
  }
  return compared;
}

// Every station sits as deep as the instrument measured: the first at its depth, each next one
// lower by the leg's depth change.
void expectDepthsFollowTheLegs(const SectionList& list, const std::map<std::string, Node>& nodes) {
  const std::vector<std::string> names = surveyNamesFor(list);
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const auto& shots = list.sections[i]->shots;
    if (shots.empty()) continue;
    const std::string prefix = lowerCase(names[i]) + ".";
    ASSERT_TRUE(nodes.count(prefix + "0"));
    double altitude = nodes.at(prefix + "0").altitude;
    EXPECT_NEAR(altitude, -shots[0].depthIn, kTolerance) << prefix;
    for (std::size_t k = 0; k < shots.size(); ++k) {
      const std::string station = prefix + std::to_string(k + 1);
      ASSERT_TRUE(nodes.count(station)) << station;
      const double expected = altitude - (shots[k].depthOut - shots[k].depthIn);
      EXPECT_NEAR(nodes.at(station).altitude, expected, kTolerance) << station;
      altitude = nodes.at(station).altitude;
    }
  }
}

std::size_t stationCount(const SectionList& list) {
  std::size_t count = 0;
  for (const auto& section : list.sections) {
    if (!section->shots.empty()) count += section->shots.size() + 1;
  }
  return count;
}

TEST(CaveExportReaders, CavernAcceptsTheSurvexFileAndPlacesStationsAsTheSketch) {
  if (!isAvailable(KORBI_CAVERN) || !isAvailable(KORBI_DUMP3D)) {
    GTEST_SKIP() << "Survex's cavern and dump3d are not installed (Debian package survex; "
                    "scripts/setup.sh installs it)";
  }
  const SectionList list = realisticSurvey();
  const Workspace dir("readers_survex");
  exportCaveFormat(list, CaveFormat::Survex, dir / "survey.svx");

  const ProgramRun cavern =
      runCommand("cd " + quoted(dir.path()) + " && " + KORBI_CAVERN + " survey.svx");
  ASSERT_EQ(cavern.status, 0) << cavern.output;
  EXPECT_TRUE(linesWith(cavern.output, "error").empty()) << cavern.output;
  // The leg steeper than its length is the only thing cavern remarks on.
  const std::vector<std::string> warnings = linesWith(cavern.output, ": warning:");
  ASSERT_EQ(warnings.size(), 1u) << cavern.output;
  EXPECT_NE(warnings[0].find("Tape reading is less than change in depth"), std::string::npos);

  const std::map<std::string, Node> nodes = nodesOf(dir / "survey.3d");
  // Two sections named A01 keep their stations apart.
  EXPECT_EQ(nodes.size(), stationCount(list));
  EXPECT_TRUE(nodes.count("a01.0") && nodes.count("a01_2.0"));
  EXPECT_EQ(expectPlanMatches(list, nodes), stationCount(list) - kStationsPastTheSteepLeg);
  // Past the steep leg cavern and the sketch part ways, so depths are checked without it.
  SectionList regular = list;
  regular.sections.erase(regular.sections.begin() + 6);
  expectDepthsFollowTheLegs(regular, nodes);

  // The survey dates reach the processed file.
  const ProgramRun dated =
      runCommand(std::string(KORBI_DUMP3D) + " -d " + quoted(dir / "survey.3d"));
  EXPECT_NE(dated.output.find("2019.08.24"), std::string::npos) << dated.output.substr(0, 2000);
  EXPECT_NE(dated.output.find("2023.06.17"), std::string::npos);
}

// Every leg between the stations `prefix + k` and `prefix + (k + 1)` of each section: its plan
// vector as the sketch draws that leg alone, turned clockwise by `declination` degrees, and its
// depth change. Legs steeper than their length have no plan vector and are passed over. Gives
// the number of legs compared.
std::size_t expectLegsMatch(const SectionList& list, const std::vector<std::string>& prefixes,
                            const std::map<std::string, Node>& nodes, double declination = 0) {
  const double turn = declination * 3.141592653589793 / 180;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    const std::vector<LegFlag> flags = flagsByShot(section);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
      if (flags[k].impossible) continue;
      const std::string from = lowerCase(prefixes[i] + std::to_string(k));
      const std::string to = lowerCase(prefixes[i] + std::to_string(k + 1));
      SCOPED_TRACE(from + " to " + to);
      if (!nodes.count(from) || !nodes.count(to)) {
        ADD_FAILURE() << "no such station";
        continue;
      }
      Section alone;
      alone.shots = {section.shots[k]};
      MapSurvey plan;
      plan.buildMap(alone);
      // The plan's x grows westward, the easting eastward.
      const double east = -plan.points[1].x;
      const double north = plan.points[1].y;
      const Node& a = nodes.at(from);
      const Node& b = nodes.at(to);
      EXPECT_NEAR(b.east - a.east, east * std::cos(turn) + north * std::sin(turn), kTolerance);
      EXPECT_NEAR(b.north - a.north, north * std::cos(turn) - east * std::sin(turn), kTolerance);
      const Shot& shot = section.shots[k];
      EXPECT_NEAR(b.altitude - a.altitude, shot.depthIn - shot.depthOut, kTolerance);
      ++compared;
    }
  }
  return compared;
}

std::size_t legCount(const SectionList& list) {
  std::size_t count = 0;
  for (const auto& section : list.sections) count += section->shots.size();
  return count;
}

std::vector<std::string> compassPrefixes(const SectionList& list) {
  std::vector<std::string> prefixes = compassSurveyNames(list);
  for (std::string& prefix : prefixes) prefix += "_";
  return prefixes;
}

SectionList sampleList() { return listOf(sim::sampleSurvey()); }

// Runs cavern on `file` in `dir`; gives its output, or fails.
std::string runCavern(const fs::path& dir, const std::string& file) {
  const ProgramRun cavern = runCommand("cd " + quoted(dir) + " && " + KORBI_CAVERN + " " + file);
  EXPECT_EQ(cavern.status, 0) << cavern.output;
  EXPECT_TRUE(linesWith(cavern.output, "error").empty()) << cavern.output;
  return cavern.output;
}

TEST(CaveExportReaders, CavernReadsTheCompassProjectAndPlacesEveryLegAsTheSketch) {
  if (!isAvailable(KORBI_CAVERN) || !isAvailable(KORBI_DUMP3D)) {
    GTEST_SKIP() << "Survex's cavern and dump3d are not installed (Debian package survex)";
  }
  struct Case {
    const char* label;
    SectionList list;
    std::size_t steepLegs;
  };
  const std::vector<Case> cases{{"realistic survey", realisticSurvey(), 1},
                                {"simulated survey", sampleList(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Workspace dir("readers_compass");
    EXPECT_TRUE(exportCaveFormat(c.list, CaveFormat::Compass, dir / "survey.dat").empty());
    const std::string output = runCavern(dir.path(), "survey.mak");
    // A vertical leg keeps its bearing, which cavern remarks on.
    const std::vector<std::string> warnings = linesWith(output, ": warning:");
    ASSERT_EQ(warnings.size(), c.steepLegs) << output;
    for (const std::string& warning : warnings) {
      EXPECT_NE(warning.find("plumbed"), std::string::npos) << warning;
    }

    const std::map<std::string, Node> nodes = nodesOf(dir / "survey.3d");
    EXPECT_EQ(nodes.size(), stationCount(c.list));
    const std::vector<std::string> prefixes = compassPrefixes(c.list);
    EXPECT_EQ(expectLegsMatch(c.list, prefixes, nodes), legCount(c.list) - c.steepLegs);
    // The project fixes each section's first station at its depth.
    for (std::size_t i = 0; i < c.list.sections.size(); ++i) {
      const auto& shots = c.list.sections[i]->shots;
      if (shots.empty()) continue;
      const std::string first = lowerCase(prefixes[i] + "0");
      ASSERT_TRUE(nodes.count(first)) << first;
      EXPECT_NEAR(nodes.at(first).altitude, -shots[0].depthIn, kTolerance) << first;
      EXPECT_NEAR(nodes.at(first).east, 0.0, kTolerance) << first;
      EXPECT_NEAR(nodes.at(first).north, 0.0, kTolerance) << first;
    }
  }
}

TEST(CaveExportReaders, CaveConverterReadsTheCompassFile) {
  if (!isAvailable(KORBI_JAVA) || !isAvailable(KORBI_CAVECONVERTER_JAR)) {
    GTEST_SKIP() << "CaveConverter is not installed (Debian package caveconverter)";
  }
  const SectionList list = realisticSurvey();
  const Workspace dir("readers_caveconverter");
  exportCaveFormat(list, CaveFormat::Compass, dir / "survey.dat");
  const ProgramRun converter =
      runCommand("cd " + quoted(dir.path()) + " && " + KORBI_JAVA + " -jar " +
                 KORBI_CAVECONVERTER_JAR + " survey.dat converted.svx c s");
  ASSERT_EQ(converter.status, 0) << converter.output;
  EXPECT_TRUE(linesWith(converter.output, "error").empty()) << converter.output;
  EXPECT_TRUE(linesWith(converter.output, "exception").empty()) << converter.output;
  // It lists each trip with its legs.
  const std::vector<std::string> names = compassSurveyNames(list);
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const std::size_t legs = list.sections[i]->shots.size();
    if (legs == 0) continue;
    EXPECT_NE(converter.output.find("/" + names[i] + " (" + std::to_string(legs) + " legs)"),
              std::string::npos)
        << names[i] << "\n" << converter.output;
  }
  EXPECT_TRUE(fs::exists(dir / "converted.svx"));
}

// The stations as the format's reader places them: cavern for Survex and Compass, Therion
// exporting a .3d model.
std::map<std::string, Node> readBack(CaveFormat format, const SectionList& list,
                                     const ExportDetails& details, const Workspace& dir) {
  switch (format) {
    case CaveFormat::Survex:
      exportCaveFormat(list, format, dir / "survey.svx", details);
      runCavern(dir.path(), "survey.svx");
      return nodesOf(dir / "survey.3d");
    case CaveFormat::Compass:
      exportCaveFormat(list, format, dir / "survey.dat", details);
      runCavern(dir.path(), "survey.mak");
      return nodesOf(dir / "survey.3d");
    case CaveFormat::Therion: {
      exportCaveFormat(list, format, dir / "survey.th", details);
      writeText(dir / "thconfig", "source survey.th\nexport model -fmt survex -o model.3d\n");
      const ProgramRun therion =
          runCommand("cd " + quoted(dir.path()) + " && " + KORBI_THERION + " -q thconfig");
      EXPECT_EQ(therion.status, 0) << therion.output;
      return nodesOf(dir / "model.3d");
    }
    case CaveFormat::Csv:
      break;
  }
  ADD_FAILURE() << "no reader for this format";
  return {};
}

TEST(CaveExportReaders, ADeclinationTurnsEveryLegInCavernsResult) {
  if (!isAvailable(KORBI_CAVERN) || !isAvailable(KORBI_DUMP3D)) {
    GTEST_SKIP() << "Survex's cavern and dump3d are not installed (Debian package survex)";
  }
  const SectionList list = realisticSurvey();
  ExportDetails details;
  details.declination = 10;
  std::vector<std::string> survexPrefixes = surveyNamesFor(list);
  for (std::string& prefix : survexPrefixes) prefix += ".";
  const struct {
    CaveFormat format;
    std::vector<std::string> prefixes;
  } cases[] = {{CaveFormat::Survex, survexPrefixes},
               {CaveFormat::Compass, compassPrefixes(list)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(extensionOf(c.format)));
    const Workspace dir("readers_declination");
    const std::map<std::string, Node> nodes = readBack(c.format, list, details, dir);
    // Every leg but the one steeper than its length.
    EXPECT_EQ(expectLegsMatch(list, c.prefixes, nodes, 10), legCount(list) - 1);
  }
}

TEST(CaveExportReaders, AWaterLevelRaisesEveryStation) {
  if (!isAvailable(KORBI_CAVERN) || !isAvailable(KORBI_DUMP3D) || !isAvailable(KORBI_THERION)) {
    GTEST_SKIP() << "Survex's cavern and dump3d or therion are not installed";
  }
  const SectionList list = realisticSurvey();
  // The other details ride along, so each reader shows it takes them.
  ExportDetails raised;
  raised.cave = "Blue Spring";
  raised.team = "Ann Lee; Bo \"B\" Kim";
  raised.waterLevel = 5;
  for (const CaveFormat format : {CaveFormat::Survex, CaveFormat::Therion, CaveFormat::Compass}) {
    SCOPED_TRACE(std::string(extensionOf(format)));
    const Workspace plainDir("readers_water_plain");
    const Workspace raisedDir("readers_water_raised");
    const std::map<std::string, Node> plain = readBack(format, list, {}, plainDir);
    const std::map<std::string, Node> high = readBack(format, list, raised, raisedDir);
    ASSERT_EQ(high.size(), stationCount(list));
    ASSERT_EQ(plain.size(), high.size());
    for (const auto& [name, node] : plain) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(high.count(name));
      EXPECT_NEAR(high.at(name).altitude, node.altitude + 5, kTolerance);
      EXPECT_NEAR(high.at(name).east, node.east, kTolerance);
      EXPECT_NEAR(high.at(name).north, node.north, kTolerance);
    }
  }
}

TEST(CaveExportReaders, TherionAcceptsTheFileWithTheSteepLegLeftOut) {
  if (!isAvailable(KORBI_THERION) || !isAvailable(KORBI_DUMP3D)) {
    GTEST_SKIP() << "therion or Survex's dump3d is not installed (Debian packages therion and "
                    "survex; scripts/setup.sh installs them)";
  }
  const SectionList list = realisticSurvey();
  const Workspace dir("readers_therion");
  const std::vector<OmittedLeg> omitted =
      exportCaveFormat(list, CaveFormat::Therion, dir / "survey.th");
  ASSERT_EQ(omitted.size(), 1u);
  EXPECT_EQ(omitted[0].survey, "a__");
  EXPECT_EQ(omitted[0].from, 2u);

  writeText(dir / "thconfig", "source survey.th\nexport model -fmt survex -o model.3d\n");
  const ProgramRun therion =
      runCommand("cd " + quoted(dir.path()) + " && " + KORBI_THERION + " -q thconfig");
  const std::string log = therion.output + runCommand("cat " + quoted(dir / "therion.log")).output;
  ASSERT_EQ(therion.status, 0) << log;
  EXPECT_TRUE(linesWith(log, "error").empty()) << log;
  EXPECT_TRUE(linesWith(log, "warning").empty()) << log;

  const std::map<std::string, Node> nodes = nodesOf(dir / "model.3d");
  ASSERT_EQ(nodes.size(), stationCount(list)) << log;
  EXPECT_EQ(expectPlanMatches(list, nodes), stationCount(list) - kStationsPastTheSteepLeg);
  // The left-out leg still carries its depth change, so every depth is as measured.
  expectDepthsFollowTheLegs(list, nodes);
}

TEST(CaveExportReaders, PythonsCsvModuleReadsEveryField) {
  if (!isAvailable(KORBI_PYTHON)) GTEST_SKIP() << "no Python to read the CSV file with";
  const SectionList list = realisticSurvey();
  const Workspace dir("readers_csv");
  exportCaveFormat(list, CaveFormat::Csv, dir / "survey.csv");

  // Fields come back separated by the unit separator, rows by the record separator.
  const std::string script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    for row in csv.reader(f, strict=True):\n"
      "        sys.stdout.write('\\x1f'.join(row) + '\\x1e')\n";
  writeText(dir / "read_csv.py", script);
  const ProgramRun python =
      runCommand(std::string(KORBI_PYTHON) + " " + quoted(dir / "read_csv.py") + " " +
                 quoted(dir / "survey.csv"));
  ASSERT_EQ(python.status, 0) << python.output;
  std::vector<std::vector<std::string>> rows;
  std::istringstream records(python.output);
  for (std::string record; std::getline(records, record, '\x1e');) {
    // Split by hand: a trailing empty field must count too.
    std::vector<std::string> fields{""};
    for (const char c : record) {
      if (c == '\x1f') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }

  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "Section No.", "Section", "Date", "Time", "Direction", "TypeShot",
                         "Length (m)", "Depth IN (m)", "Depth OUT (m)", "Heading IN (deg)",
                         "Heading OUT (deg)", "Pitch IN (deg)", "Pitch OUT (deg)", "Marker",
                         "Flags"}));
  std::size_t row = 1;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    const std::vector<LegFlag> flags = flagsByShot(section);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
      const Shot& shot = section.shots[k];
      ASSERT_LT(row, rows.size());
      const std::vector<std::string>& f = rows[row++];
      ASSERT_EQ(f.size(), 15u);
      EXPECT_EQ(f[0], std::to_string(i + 1));
      EXPECT_EQ(f[1], section.name);
      EXPECT_EQ(f[2], section.date.isoDate());
      EXPECT_EQ(f[3], section.date.isoDateTime().substr(11, 5));
      EXPECT_EQ(f[4], nameOf(section.direction));
      EXPECT_EQ(f[5], nameOf(shot.typeShot));
      const double numbers[] = {shot.length,           shot.depthIn,           shot.depthOut,
                                shot.headingIn / 10.0, shot.headingOut / 10.0, shot.pitchIn / 10.0,
                                shot.pitchOut / 10.0,  double(shot.marker)};
      for (std::size_t c = 0; c < std::size(numbers); ++c) {
        EXPECT_NEAR(std::stod(f[6 + c]), numbers[c], 1e-9) << rows[0][6 + c];
      }
      EXPECT_EQ(f[14], joinedReasons(flags[k]));
    }
  }
  EXPECT_EQ(row, rows.size());
  // The steep leg and the jump to the leg after it are flagged.
  EXPECT_EQ(rows[0].size(), 15u);
  std::size_t flagged = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) flagged += !rows[r].back().empty();
  EXPECT_GE(flagged, 2u);
}

}  // namespace
}  // namespace korbi
