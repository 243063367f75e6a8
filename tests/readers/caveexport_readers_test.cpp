// The exports of awkward surveys, read by the programs cavers use: Survex's cavern (the .svx and
// the Compass project), Therion (the .th) and CaveConverter (the .dat). Each must take its file
// without a single warning and place every station within 1 cm of where the export's geometry
// puts it, so no two formats disagree; Python's csv module must read the table back field for
// field, and its station names must be the readers' own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "cave/cavefolder.h"
#include "cave/cavesurvey.h"
#include "geometry/legchecks.h"
#include "presentation/caveexport.h"
#include "presentation/compassexport.h"
#include "sim/samplesurvey.h"
#include "support/shots.h"

namespace korbi {
namespace {
namespace fs = std::filesystem;
using testing::shotOf;

// The .3d format keeps centimetres, so a reader's position may lie half a centimetre from the
// exact one by rounding alone; 1 cm is what the exports promise.
constexpr double kTolerance = 0.01 + 1e-9;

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

// The lines of a reader's output that hold any of the words, in any letter case.
std::vector<std::string> linesWithAny(const std::string& text,
                                      const std::vector<std::string>& words) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    for (const std::string& word : words) {
      if (lowerCase(line).find(word) != std::string::npos) {
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

// Fails the test on any line of a reader's output that warns or reports an error; Therion's
// table of loop closures ("average loop error: 0.00%", "REL-ERR ... X-ERROR") is no remark.
void expectSilent(const std::string& reader, const std::string& output) {
  std::vector<std::string> remarks =
      linesWithAny(output, {"warning", "error", "exception", "fatal"});
  std::erase_if(remarks, [](const std::string& line) {
    return lowerCase(line).find("loop error") != std::string::npos || line.starts_with("REL-ERR ");
  });
  EXPECT_TRUE(remarks.empty()) << reader << " remarked:\n" << output;
}

// The stations of a .3d file by lower-case name, as dump3d lists them.
std::map<std::string, Position> nodesOf(const fs::path& file) {
  const ProgramRun run = runCommand(std::string(KORBI_DUMP3D) + " " + quoted(file));
  EXPECT_EQ(run.status, 0) << run.output;
  std::map<std::string, Position> nodes;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind;
    std::string name;
    Position node;
    if (fields >> kind >> node.east >> node.north >> node.up >> name && kind == "NODE" &&
        name.size() > 2) {
      nodes[lowerCase(name.substr(1, name.size() - 2))] = node;
    }
  }
  return nodes;
}

// The title dump3d shows for a .3d file.
std::string titleOf(const fs::path& file) {
  const ProgramRun run = runCommand(std::string(KORBI_DUMP3D) + " " + quoted(file));
  const std::size_t at = run.output.find("TITLE \"");
  if (at == std::string::npos) return "";
  const std::size_t start = at + 7;
  return run.output.substr(start, run.output.find('"', start) - start);
}

SectionList listOf(std::vector<Section> sections) {
  SectionList list;
  for (Section& section : sections) {
    list.sections.push_back(std::make_shared<const Section>(std::move(section)));
  }
  return list;
}

Section sectionOf(std::string name, std::vector<Shot> shots) {
  Section section;
  section.name = std::move(name);
  section.date = LocalDateTime{2023, 6, 18, 8, 0, 0};
  section.shots = std::move(shots);
  return section;
}

Shot closingEoc() { return shotOf(TypeShot::EOC, 0, 0, 0, 0); }

// The simulated instrument's survey (with its lagging depth reading in B01) and the legs that
// readers take differently: depth changes beyond the length both ways, one equal to it, headings
// at 0 and 360 and beyond, a negative length, negative depths, a lagging reading, an EOC with a
// length and one without, a name taken twice, a name of separators, an empty section and one
// holding only its closing EOC.
SectionList awkwardSurvey() {
  std::vector<Section> sections = sim::sampleSurvey();
  sections.push_back(sectionOf(
      "D01",
      {shotOf(TypeShot::STD, 2.00, 450, 10.00, 15.00),  // 5 m down on a 2 m tape
       shotOf(TypeShot::STD, 3.00, 3599, 15.00, 14.00),
       shotOf(TypeShot::STD, 4.00, 0, 14.00, 12.00),
       shotOf(TypeShot::STD, 1.00, 1, 12.00, 9.50),  // 2.5 m up on a 1 m tape
       shotOf(TypeShot::CSA, -3.50, -10, 9.50, 9.00), shotOf(TypeShot::STD, 5.00, 3600, 9.00, 8.00),
       shotOf(TypeShot::STD, 6.00, 1805, 8.90, 9.50),   // the gauge lagged by 0.90 m
       shotOf(TypeShot::STD, 2.00, 2700, 9.50, 11.50),  // as steep as it is long
       shotOf(TypeShot::EOC, 2.50, 900, 11.50, 11.40)}));
  sections.push_back(sectionOf("N01", {shotOf(TypeShot::STD, 4.00, 3590, -1.25, 0.50),
                                       shotOf(TypeShot::STD, 3.00, 5, 0.50, -0.30), closingEoc()}));
  Section again = sections[1];
  again.name = "A01";
  sections.push_back(again);
  sections.push_back(
      sectionOf("a,\"", {shotOf(TypeShot::STD, 7.00, 1234, 3.00, 4.00), closingEoc()}));
  sections.push_back(sectionOf("E01", {}));
  sections.push_back(sectionOf("Z01", {closingEoc()}));
  return listOf(std::move(sections));
}

// Long texts with letters outside ASCII, beyond the Compass fields' lengths.
ExportDetails awkwardDetails() {
  ExportDetails details;
  details.cave =
      "Sistema Zoë Ñandú, the long flooded passage beyond the second sump and its "
      "upstream sumps";
  details.team =
      "Zoë Müller-Lüdenscheidt; Ana \"Bo\" Kim; Jean-François Gaëtan de la Tour; "
      "Łukasz Wróblewski, Søren Ærø";
  details.declination = 2.5;
  details.waterLevel = 5;
  return details;
}

// A folder of the test's own, named after the process so that builds testing side by side keep
// apart; it stays behind when the test failed, to look at the files.
class Workspace {
 public:
  explicit Workspace(const std::string& name)
      : path_(fs::path(::testing::TempDir()) /
              (name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++made_))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Workspace() {
    if (!::testing::Test::HasFailure()) fs::remove_all(path_);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  static inline int made_ = 0;
  fs::path path_;
};

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool isAvailable(const std::string& program) {
  return !program.empty() && program.find("-NOTFOUND") == std::string::npos;
}

// How a reader names station k of a section: from the survey name or the Compass one.
using StationName = std::string (*)(const std::string& survey, const std::string& compass,
                                    std::size_t station);
std::string dotted(const std::string& survey, const std::string&, std::size_t station) {
  return lowerCase(survey + "." + std::to_string(station));
}
std::string compassNamed(const std::string&, const std::string& compass, std::size_t station) {
  return lowerCase(compassStation(compass, station));
}

// Every station of the geometry where the reader placed it, within 1 cm, and no other station.
void expectStationsOfTheGeometry(const ExportSurvey& survey,
                                 const std::map<std::string, Position>& nodes, StationName name) {
  const std::vector<std::string> compass = compassSurveyNames(survey);
  std::size_t stations = 0;
  for (std::size_t i = 0; i < survey.sections.size(); ++i) {
    const ExportSection& section = survey.sections[i];
    for (std::size_t k = 0; k < section.stations.size(); ++k) {
      const std::string station = name(section.survey, compass[i], k);
      SCOPED_TRACE(station);
      const auto node = nodes.find(station);
      if (node == nodes.end()) {
        ADD_FAILURE() << "no such station";
        continue;
      }
      EXPECT_NEAR(node->second.east, section.stations[k].east, kTolerance);
      EXPECT_NEAR(node->second.north, section.stations[k].north, kTolerance);
      EXPECT_NEAR(node->second.up, section.stations[k].up, kTolerance);
      ++stations;
    }
  }
  EXPECT_EQ(nodes.size(), stations) << "a station the geometry does not have";
}

// Runs cavern on `file` in `dir`; fails on any remark.
void runCavern(const fs::path& dir, const std::string& file) {
  const ProgramRun cavern = runCommand("cd " + quoted(dir) + " && " + KORBI_CAVERN + " " + file);
  EXPECT_EQ(cavern.status, 0) << cavern.output;
  expectSilent("cavern on " + file, cavern.output);
}

// Therion's model of `file` in `dir`, read without a remark.
std::map<std::string, Position> therionNodes(const fs::path& dir, const std::string& file) {
  writeText(dir / "thconfig", "source " + file + "\nexport model -fmt survex -o model.3d\n");
  const ProgramRun therion =
      runCommand("cd " + quoted(dir) + " && " + KORBI_THERION + " -q thconfig");
  const std::string log = readWholeFile(dir / "therion.log");
  EXPECT_EQ(therion.status, 0) << therion.output << log;
  expectSilent("therion", therion.output + log);
  return nodesOf(dir / "model.3d");
}

// CaveConverter's Survex file `out` of the `file` in `dir`, a Compass file (format "c") or a
// Survex one ("s"), converted without a remark; gives the name of the survey it wraps everything
// in.
std::string convertWithCaveConverter(const fs::path& dir, const std::string& file,
                                     const std::string& format = "c",
                                     const std::string& out = "converted.svx") {
  const ProgramRun converter =
      runCommand("cd " + quoted(dir) + " && " + KORBI_JAVA + " -jar " + KORBI_CAVECONVERTER_JAR +
                 " " + file + " " + out + " " + format + " s");
  EXPECT_EQ(converter.status, 0) << converter.output;
  expectSilent("CaveConverter", converter.output);
  EXPECT_TRUE(fs::exists(dir / out)) << converter.output;
  std::ifstream converted(dir / out);
  std::string top;
  converted >> top >> top;  // "*BEGIN NAME"
  return top;
}

class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isAvailable(KORBI_CAVERN) || !isAvailable(KORBI_DUMP3D)) {
      GTEST_SKIP() << "Survex's cavern and dump3d are not installed (Debian package survex; "
                      "scripts/setup.sh installs it)";
    }
  }

  // The cases every reader goes through: the awkward survey with and without details, and the
  // simulated instrument's survey alone.
  struct Case {
    const char* label;
    SectionList list;
    ExportDetails details;
  };
  static std::vector<Case> cases() {
    return {{"awkward survey with details", awkwardSurvey(), awkwardDetails()},
            {"awkward survey without details", awkwardSurvey(), {}},
            {"simulated survey", listOf(sim::sampleSurvey()), {}}};
  }
};

TEST_F(ReadersTest, CavernTakesTheSurvexFileAndPlacesEveryStation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    const ExportSurvey survey = exportSurveyOf(c.list, c.details);
    const Workspace dir("readers_survex");
    exportCaveFormat(survey, CaveFormat::Survex, dir / "survey.svx");
    runCavern(dir.path(), "survey.svx");
    expectStationsOfTheGeometry(survey, nodesOf(dir / "survey.3d"), dotted);
    // The cave's name is the model's title, and the survey dates reach it.
    if (!c.details.cave.empty()) {
      EXPECT_EQ(titleOf(dir / "survey.3d"), c.details.cave);
    }
    const ProgramRun dated =
        runCommand(std::string(KORBI_DUMP3D) + " -d " + quoted(dir / "survey.3d"));
    EXPECT_NE(dated.output.find("2019.08.24"), std::string::npos) << dated.output.substr(0, 2000);
  }
}

TEST_F(ReadersTest, CavernTakesTheCompassProjectAndPlacesEveryStation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    const ExportSurvey survey = exportSurveyOf(c.list, c.details);
    const Workspace dir("readers_compass");
    exportCaveFormat(survey, CaveFormat::Compass, dir / "survey.dat");
    runCavern(dir.path(), "survey.mak");
    expectStationsOfTheGeometry(survey, nodesOf(dir / "survey.3d"), compassNamed);
  }
}

TEST_F(ReadersTest, TherionTakesTheTherionFileAndPlacesEveryStation) {
  if (!isAvailable(KORBI_THERION)) {
    GTEST_SKIP() << "therion is not installed (Debian package therion)";
  }
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    const ExportSurvey survey = exportSurveyOf(c.list, c.details);
    const Workspace dir("readers_therion");
    exportCaveFormat(survey, CaveFormat::Therion, dir / "survey.th");
    expectStationsOfTheGeometry(survey, therionNodes(dir.path(), "survey.th"), dotted);
  }
}

TEST_F(ReadersTest, CaveConverterTakesTheCompassFileAndPlacesEveryStation) {
  if (!isAvailable(KORBI_JAVA) || !isAvailable(KORBI_CAVECONVERTER_JAR)) {
    GTEST_SKIP() << "CaveConverter is not installed (Debian package caveconverter)";
  }
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    const ExportSurvey survey = exportSurveyOf(c.list, c.details);
    const Workspace dir("readers_caveconverter");
    exportCaveFormat(survey, CaveFormat::Compass, dir / "survey.dat");
    // It turns each trip into a Survex survey named as the .dat names it; the .dat holds no fixed
    // point, so each section's first station is fixed where the project fixes it.
    const std::string top = convertWithCaveConverter(dir.path(), "survey.dat");
    const std::vector<std::string> compass = compassSurveyNames(survey);
    std::string wrapper = "*include converted.svx\n";
    for (std::size_t i = 0; i < survey.sections.size(); ++i) {
      const ExportSection& section = survey.sections[i];
      if (section.stations.empty()) continue;
      const Position& first = section.stations.front();
      wrapper += "*fix " + top + "." + compass[i] + "." + compassStation(compass[i], 0) +
                 " reference " + std::to_string(first.east) + " " + std::to_string(first.north) +
                 " " + std::to_string(first.up) + "\n";
    }
    writeText(dir / "fixed.svx", wrapper);
    runCavern(dir.path(), "fixed.svx");
    std::map<std::string, Position> nodes;
    for (const auto& [name, node] : nodesOf(dir / "fixed.3d")) {
      nodes[name.substr(name.rfind('.') + 1)] = node;
    }
    expectStationsOfTheGeometry(survey, nodes, compassNamed);
  }
}

const LocalDateTime kCorrected{2026, 12, 16, 14, 5, 30};

// A cave of three dives joined by ties, with a loop that closes to a tenth of a millimetre (so
// every reader's adjustment leaves each station where the legs put it), a vertical leg, a
// declination that turns a section's headings a quarter round, water levels of their own, a
// section not joined to the fix and one with no legs. `corrected`: the same cave as transfers
// with a repeated first leg and a heading taken the wrong way round record it, corrected over
// them, the vertical leg split off into a survey of its own, and notes on stations.
ExportSurvey joinedCave(bool corrected = false) {
  const LocalDateTime day{2021, 6, 1, 10, 0, 0};
  std::vector<Shot> legs{shotOf(TypeShot::STD, 10.05, 900, 2, 3),
                         shotOf(TypeShot::STD, 10, 0, 3, 3), shotOf(TypeShot::STD, 10, 2700, 3, 3),
                         shotOf(TypeShot::STD, 1, 0, 3, 7), closingEoc()};
  if (corrected) legs.insert(legs.begin() + 1, shotOf(TypeShot::STD, 10.1, 905, 3, 3.1));
  Section a = sectionOf("A01", legs);
  // Magnetic headings, 90 degrees west of true: 90 is south.
  Section b = sectionOf("B01", {shotOf(TypeShot::STD, 10.05, 900, 4.5, 3.5), closingEoc()});
  b.date = LocalDateTime{2022, 6, 1, 10, 0, 0};
  Section c = sectionOf("C01", {shotOf(TypeShot::STD, 4, corrected ? 2250 : 450, 1, 1.5),
                                shotOf(TypeShot::STD, 3, 1350, 1.5, 1), closingEoc()});
  c.date = LocalDateTime{2022, 6, 2, 10, 0, 0};
  Section e = sectionOf("E01", {closingEoc()});
  e.date = day;
  Cave cave{"Sistema Zo\xC3\xAB", {}, {}, std::nullopt};
  SectionsByBlock known;
  addTransfer(cave, known, decodeCaveTransfer(sim::encodeTransfer(std::vector<Section>{a, e})),
              {5, 0, "Ana"});
  addTransfer(cave, known, decodeCaveTransfer(sim::encodeTransfer(std::vector<Section>{b})),
              {6.5, 90, "Bo"});
  addTransfer(cave, known, decodeCaveTransfer(sim::encodeTransfer(std::vector<Section>{c})),
              {8, 0, ""});
  tieStations(cave, {"B01", 0}, {"A01", corrected ? 4u : 3u});
  tieStations(cave, {"B01", 1}, {"A01", 0});
  if (corrected) {
    dropLeg(cave, {"A01", 1}, "a repeated shot", kCorrected);
    replaceReading(cave, {"C01", 0}, CorrectionKind::Heading, 45, "taken the wrong way round",
                   kCorrected);
    splitSurvey(cave, {"A01", 4}, std::nullopt, "the diver went on; a \"new\" dive", kCorrected);
    noteStation(cave, {"A01", 2}, NoteKind::Lead, "going on, \"big\"; Zo\xC3\xAB's arrow",
                kCorrected);
    noteStation(cave, {"A01_2", 1}, NoteKind::TieOff, "rock spike", kCorrected);
    noteStation(cave, {"C01", 2}, NoteKind::Text, "end: a, b # c", kCorrected);
  }
  return caveSurveyOf(cave, known).survey;
}

// Where the legs and ties put every station from the fixes: by section and number.
std::map<SurveyStation, Position> joinedPositions(const ExportSurvey& survey) {
  std::map<SurveyStation, Position> at;
  for (const StationFix& fix : survey.fixes) at[fix.station] = fix.at;
  for (bool changed = true; changed;) {
    changed = false;
    const auto place = [&](const SurveyStation& station, const Position& position) {
      if (at.emplace(station, position).second) changed = true;
    };
    for (const StationTie& tie : survey.ties) {
      if (at.count(tie.first)) place(tie.second, at[tie.first]);
      if (at.count(tie.second)) place(tie.first, at[tie.second]);
    }
    for (std::size_t i = 0; i < survey.sections.size(); ++i) {
      const std::vector<Position>& own = survey.sections[i].stations;
      for (std::size_t k = 0; k < own.size(); ++k) {
        for (std::size_t j = 0; j < own.size(); ++j) {
          if (j == k || !at.count({i, j})) continue;
          const Position& from = at[{i, j}];
          place({i, k},
                {from.east + own[k].east - own[j].east, from.north + own[k].north - own[j].north,
                 from.up + own[k].up - own[j].up});
        }
      }
    }
  }
  return at;
}

// Every station of the joined cave where the reader put it, within 1 cm, and no other.
void expectJoinedStations(const ExportSurvey& survey, const std::map<std::string, Position>& nodes,
                          const std::function<std::string(const SurveyStation&)>& name) {
  const std::map<SurveyStation, Position> expected = joinedPositions(survey);
  std::set<std::string> names;
  for (const auto& [station, position] : expected) {
    const std::string station_name = name(station);
    names.insert(station_name);
    SCOPED_TRACE(station_name);
    const auto node = nodes.find(station_name);
    if (node == nodes.end()) {
      ADD_FAILURE() << "no such station";
      continue;
    }
    EXPECT_NEAR(node->second.east, position.east, kTolerance);
    EXPECT_NEAR(node->second.north, position.north, kTolerance);
    EXPECT_NEAR(node->second.up, position.up, kTolerance);
  }
  EXPECT_EQ(nodes.size(), names.size()) << "a station the cave does not have";
}

TEST_F(ReadersTest, EveryReaderTakesTheJoinedCaveAndPlacesEveryStation) {
  for (const bool corrected : {false, true}) {
    SCOPED_TRACE(corrected ? "corrected" : "as recorded");
    const ExportSurvey survey = joinedCave(corrected);
    ASSERT_EQ(survey.fixes.size(), 2u);  // the cave's, and the one of C01 on its own
    ASSERT_EQ(survey.sections.size(), corrected ? 5u : 4u);
    const Workspace dir(corrected ? "readers_corrected" : "readers_joined");
    const std::string top = lowerCase(survey.joinedName) + ".";
    const auto dottedName = [&](const SurveyStation& s) {
      return top + lowerCase(survey.sections[s.section].survey) + "." + std::to_string(s.number);
    };

    exportCaveFormat(survey, CaveFormat::Survex, dir / "cave.svx");
    runCavern(dir.path(), "cave.svx");
    expectJoinedStations(survey, nodesOf(dir / "cave.3d"), dottedName);
    EXPECT_EQ(titleOf(dir / "cave.3d"), survey.cave);

    exportCaveFormat(survey, CaveFormat::Compass, dir / "cave.dat");
    runCavern(dir.path(), "cave.mak");
    const CompassStations compass(survey);
    const auto compassName = [&](const SurveyStation& s) { return lowerCase(compass.name(s)); };
    expectJoinedStations(survey, nodesOf(dir / "cave.3d"), compassName);

    if (isAvailable(KORBI_THERION)) {
      exportCaveFormat(survey, CaveFormat::Therion, dir / "cave.th");
      expectJoinedStations(survey, therionNodes(dir.path(), "cave.th"), dottedName);
    }

    if (isAvailable(KORBI_JAVA) && isAvailable(KORBI_CAVECONVERTER_JAR)) {
      // CaveConverter joins the trips' shared station names with equates; the fixes come from the
      // project, which it does not read.
      const std::string wrapperTop = convertWithCaveConverter(dir.path(), "cave.dat");
      std::string wrapper = "*include converted.svx\n";
      for (const StationFix& fix : survey.fixes) {
        const SurveyStation named = compass.representative(fix.station);
        wrapper += "*fix " + wrapperTop + "." + compass.surveys()[named.section] + "." +
                   compass.name(named) + " reference " + std::to_string(fix.at.east) + " " +
                   std::to_string(fix.at.north) + " " + std::to_string(fix.at.up) + "\n";
      }
      writeText(dir / "fixed.svx", wrapper);
      runCavern(dir.path(), "fixed.svx");
      std::map<std::string, Position> nodes;
      for (const auto& [name, node] : nodesOf(dir / "fixed.3d")) {
        nodes[name.substr(name.rfind('.') + 1)] = node;
      }
      expectJoinedStations(survey, nodes, compassName);

      // It reads the .svx as well: its Survex file of it, fixed where the cave is, puts every
      // station where ours does.
      const std::string svxTop = convertWithCaveConverter(dir.path(), "cave.svx", "s", "from.svx");
      std::string fixed = "*include from.svx\n";
      for (const StationFix& fix : survey.fixes) {
        fixed += "*fix " + svxTop + "." + survey.sections[fix.station.section].survey + "." +
                 std::to_string(fix.station.number) + " reference " + std::to_string(fix.at.east) +
                 " " + std::to_string(fix.at.north) + " " + std::to_string(fix.at.up) + "\n";
      }
      writeText(dir / "from-fixed.svx", fixed);
      runCavern(dir.path(), "from-fixed.svx");
      std::map<std::string, Position> fromSvx;
      for (const auto& [name, node] : nodesOf(dir / "from-fixed.3d")) {
        fromSvx[top + name.substr(name.find('.') + 1)] = node;
      }
      expectJoinedStations(survey, fromSvx, dottedName);
    }
  }
}

// A dropped leg at either end of a survey leaves a station that no other leg holds; every reader
// still takes the cave without a remark and makes the leg's two stations one point. No loop, so
// no reader's adjustment moves a station from where the legs put it.
TEST_F(ReadersTest, EveryReaderTakesACaveWithAnyLegDropped) {
  const auto level = [](double length, std::int64_t heading) {
    return shotOf(TypeShot::STD, length, heading, 3, 3);
  };
  const std::vector<std::vector<std::size_t>> drops{{0}, {1}, {3}, {0, 1}, {2, 3}};
  for (const std::vector<std::size_t>& dropped : drops) {
    std::string label = "B01 legs dropped:";
    for (const std::size_t leg : dropped) label += " " + std::to_string(leg);
    SCOPED_TRACE(label);
    Section a = sectionOf("A01", {level(5, 900), level(4, 0), level(6, 2700), closingEoc()});
    Section b = sectionOf("B01", {level(3, 1800), level(3, 900), level(2, 1800), level(2, 900),
                                  level(4, 0), closingEoc()});
    b.date = LocalDateTime{2023, 6, 19, 8, 0, 0};
    Cave cave{"Blue Hole", {}, {}, std::nullopt};
    SectionsByBlock known;
    addTransfer(cave, known, decodeCaveTransfer(sim::encodeTransfer(std::vector<Section>{a, b})),
                {10, 0, ""});
    tieStations(cave, {"B01", 0}, {"A01", 3});
    for (const std::size_t leg : dropped)
      dropLeg(cave, {"B01", leg}, "a repeated shot", kCorrected);
    const ExportSurvey survey = caveSurveyOf(cave, known).survey;
    const std::string top = lowerCase(survey.joinedName) + ".";
    const auto dottedName = [&](const SurveyStation& s) {
      return top + lowerCase(survey.sections[s.section].survey) + "." + std::to_string(s.number);
    };
    const Workspace dir("readers_dropped");
    exportCaveFormat(survey, CaveFormat::Survex, dir / "cave.svx");
    runCavern(dir.path(), "cave.svx");
    expectJoinedStations(survey, nodesOf(dir / "cave.3d"), dottedName);
    if (isAvailable(KORBI_THERION)) {
      exportCaveFormat(survey, CaveFormat::Therion, dir / "cave.th");
      expectJoinedStations(survey, therionNodes(dir.path(), "cave.th"), dottedName);
    }
  }
}

// Each correction gives cavern the positions a file corrected by hand gives: a repeated leg
// dropped (its two stations one point), a heading taken the wrong way round replaced, and a
// section the diver did not close split in two surveys joined at the station split at.
TEST_F(ReadersTest, CavernPlacesACorrectedCaveWhereAHandCorrectedFileDoes) {
  const auto level = [](double length, std::int64_t heading) {
    return shotOf(TypeShot::STD, length, heading, 3, 3);
  };
  const struct {
    const char* label;
    std::vector<Shot> legs;
    std::function<void(Cave&)> correct;
    const char* byHand;  // the survey's legs as a surveyor corrects them in the file
  } cases[] = {
      {"dropped repeated leg",
       {level(5, 900), level(4, 0), level(4, 0), level(6, 2700), level(3, 1800)},
       [](Cave& cave) {
         dropLeg(cave, {"A01", 2}, "a repeated shot", kCorrected);
       },
       "*begin a01\n0 1 5 90 0\n1 2 4 0 0\n*equate 2 3\n3 4 6 270 0\n4 5 3 180 0\n*end a01\n"},
      {"replaced heading",
       {level(5, 900), level(4, 1800), level(6, 2700), level(3, 450)},
       [](Cave& cave) {
         replaceReading(cave, {"A01", 1}, CorrectionKind::Heading, 0, "the wrong way round",
                        kCorrected);
       },
       "*begin a01\n0 1 5 90 0\n1 2 4 0 0\n2 3 6 270 0\n3 4 3 45 0\n*end a01\n"},
      {"split section",
       {level(5, 900), level(4, 0), level(6, 2700), level(3, 450), level(2, 1350)},
       [](Cave& cave) {
         splitSurvey(cave, {"A01", 2}, std::string("Far"), "not closed", kCorrected);
       },
       "*begin a01\n0 1 5 90 0\n1 2 4 0 0\n*end a01\n"
       "*begin far\n0 1 6 270 0\n1 2 3 45 0\n2 3 2 135 0\n*end far\n*equate a01.2 far.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Shot> shots = c.legs;
    shots.push_back(closingEoc());
    Cave cave{"Blue Hole", {}, {}, std::nullopt};
    SectionsByBlock known;
    addTransfer(
        cave, known,
        decodeCaveTransfer(sim::encodeTransfer(std::vector<Section>{sectionOf("A01", shots)})),
        {10, 0, ""});
    c.correct(cave);
    const Workspace dir("readers_by_hand");
    exportCaveFormat(caveSurveyOf(cave, known).survey, CaveFormat::Survex, dir / "cave.svx");
    runCavern(dir.path(), "cave.svx");
    // Station 0 at the water level less its depth, every leg level at 3 m.
    writeText(dir / "hand.svx",
              "*begin blue_hole\n*fix a01.0 reference 0 0 7\n"
              "*data normal from to tape compass clino\n" +
                  std::string(c.byHand) + "*end blue_hole\n");
    runCavern(dir.path(), "hand.svx");
    const std::map<std::string, Position> corrected = nodesOf(dir / "cave.3d");
    const std::map<std::string, Position> byHand = nodesOf(dir / "hand.3d");
    ASSERT_FALSE(byHand.empty());
    EXPECT_EQ(corrected.size(), byHand.size());
    for (const auto& [name, at] : byHand) {
      SCOPED_TRACE(name);
      const auto found = corrected.find(name);
      if (found == corrected.end()) {
        ADD_FAILURE() << "not in the corrected cave";
        continue;
      }
      EXPECT_NEAR(found->second.east, at.east, kTolerance);
      EXPECT_NEAR(found->second.north, at.north, kTolerance);
      EXPECT_NEAR(found->second.up, at.up, kTolerance);
    }
  }
}

TEST(CaveExportReaders, PythonsCsvModuleReadsEveryFieldAndTheStationsAreTheReadersOwn) {
  if (!isAvailable(KORBI_PYTHON)) GTEST_SKIP() << "no Python to read the CSV file with";
  const SectionList list = awkwardSurvey();
  const ExportDetails details = awkwardDetails();
  const ExportSurvey survey = exportSurveyOf(list, details);
  const Workspace dir("readers_csv");
  exportCaveFormat(survey, CaveFormat::Csv, dir / "survey.csv");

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
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Section No.",
                                               "Section",
                                               "Date",
                                               "Time",
                                               "Direction",
                                               "TypeShot",
                                               "Length (m)",
                                               "Depth IN (m)",
                                               "Depth OUT (m)",
                                               "Heading IN (deg)",
                                               "Heading OUT (deg)",
                                               "Pitch IN (deg)",
                                               "Pitch OUT (deg)",
                                               "Marker",
                                               "Flags",
                                               "Survey",
                                               "From",
                                               "To",
                                               "Cave",
                                               "Team",
                                               "Declination (deg)",
                                               "Water level (m)"}));
  std::vector<std::string> stationNames;  // "survey.station" of every From and To
  std::size_t row = 1;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    const std::vector<LegFlag> flags = flagsByShot(section);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
      const Shot& shot = section.shots[k];
      ASSERT_LT(row, rows.size());
      const std::vector<std::string>& f = rows[row++];
      ASSERT_EQ(f.size(), rows[0].size());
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
      EXPECT_EQ(f[15], survey.sections[i].survey);
      if (isClosingEoc(section, k)) {
        EXPECT_EQ(f[16] + f[17], "");
      } else {
        stationNames.push_back(f[15] + "." + f[16]);
        stationNames.push_back(f[15] + "." + f[17]);
      }
      EXPECT_EQ(f[18], details.cave);
      EXPECT_EQ(f[19], details.team);
    }
  }
  EXPECT_EQ(row, rows.size());

  // Each From and To is a station cavern placed from the .svx under that name.
  if (!isAvailable(KORBI_CAVERN) || !isAvailable(KORBI_DUMP3D)) return;
  exportCaveFormat(survey, CaveFormat::Survex, dir / "survey.svx");
  runCavern(dir.path(), "survey.svx");
  const std::map<std::string, Position> nodes = nodesOf(dir / "survey.3d");
  for (const std::string& name : stationNames) {
    EXPECT_TRUE(nodes.count(lowerCase(name))) << name;
  }
}

}  // namespace
}  // namespace korbi
