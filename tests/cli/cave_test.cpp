// A cave built through the command line from transfers whose true station positions are known:
// cavern places every station within the noise of the readings, the exports depend on the
// folder alone, a gross heading error is the first thing cave loops points at, and every
// refused request leaves the cave as it was.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>

#include "base/fileio.h"
#include "cave/cavefolder.h"
#include "sim/samplesurvey.h"
#include "support/programrun.h"
#include "support/truereadings.h"
#include "survey/dmpformat.h"

using namespace korbi;
using korbi::testing::Outcome;
using korbi::testing::runProgram;

namespace {

// The readings are made with this value, while buildCave passes the literal "2.5" to the commands.
// The two must agree, or the built cave comes out turned against the true one.
constexpr double kDeclination = 2.5;

using Point = korbi::testing::TruePoint;
using korbi::testing::TrueSection;
using korbi::testing::walk;

// The true cave: a main passage A01 of ten legs from station 0 at (0, 0, 95); A02, surveyed on
// the same dive, leaves it at A01.4 and comes back at A01.8; a year later, with the water 0.4 m
// higher, B01 goes on from A01.10 and comes back into A02 at A02.3, and B02 leaves B01.4 into a
// dead end. Two loops.
std::vector<TrueSection> trueCave() {
  // Sections go in as A01, A02, B01, B02. writeTrips takes the first two by index as the 2019
  // dive, so the order matters.
  std::vector<TrueSection> cave;
  cave.push_back(
      {"A01",
       {2019, 5, 10, 9, 0, 0},
       100,
       walk({0, 0, 95},
            {{8, 2}, {9, -1}, {7, 4}, {10, 0}, {8, -3}, {9, 1}, {6, 5}, {9, -2}, {10, 3}, {7, -1}},
            -0.3)});
  // Points are copied, not referenced: the later push_back calls may reallocate the vector and
  // would leave a reference dangling.
  const Point a4 = cave[0].stations[4];
  const Point a8 = cave[0].stations[8];
  std::vector<Point> a02 = walk(a4, {{3, 8}, {7, 6}, {6, 1}}, 0.4);
  // From A02.3 back down to A01.8 in three legs.
  const Point a3 = a02.back();
  // The offset is multiplied by k before the division, so the arithmetic stays in double; k / 3 by
  // itself would be 0 for k = 1 and 2. The walk gave A02.0 to A02.3, and this adds A02.4 to A02.6,
  // the last one landing on A01.8. The whole section therefore has stations 0 to 6, a range the
  // refusal tests quote.
  for (int k = 1; k <= 3; ++k) {
    a02.push_back({a3.east + (a8.east - a3.east) * k / 3, a3.north + (a8.north - a3.north) * k / 3,
                   a3.up + (a8.up - a3.up) * k / 3});
  }
  cave.push_back({"A02", {2019, 5, 10, 11, 30, 0}, 100, a02});
  const Point a10 = cave[0].stations[10];
  std::vector<Point> b01 = walk(a10, {{6, 7}, {2, 9}, {-4, 8}, {-8, 5}}, 0.2);
  const Point b4 = b01.back();
  // Same interpolation in four legs: the walk ends at B01.4, and B01.8 lands on A02.3, which is
  // what the tie B01.8 = A02.3 in kTies states.
  for (int k = 1; k <= 4; ++k) {
    b01.push_back({b4.east + (a3.east - b4.east) * k / 4, b4.north + (a3.north - b4.north) * k / 4,
                   b4.up + (a3.up - b4.up) * k / 4});
  }
  cave.push_back({"B01", {2020, 7, 1, 10, 0, 0}, 100.4, b01});
  cave.push_back({"B02", {2020, 7, 1, 12, 15, 0}, 100.4, walk(b4, {{5, 5}, {6, 3}, {4, 6}}, -0.5)});
  return cave;
}

// The ties that join the true cave, as a surveyor would type them.
const QStringList kTies{"A02.0",  "a01.4", "A02.6", "A01.8", "B01.0",
                        "A01.10", "B01.8", "A02.3", "B02.0", "B01.4"};

// Per-leg bound of the reading noise below: length, heading and two depths, each with its
// rounding to what the instrument keeps.
double legBound(double horizontal) {
  // For a 10 m leg: 0.015 for the length, 10 * 0.25 * pi / 180 = 0.044 for the heading and 0.03
  // for the two depths, about 0.089 m in all. Only the heading's part grows with the length.
  return 0.015 + horizontal * 0.25 * std::numbers::pi / 180 + 2 * 0.015;
}

// trip1.dmp (the 2019 dive) and trip2.dmp (2020, repeating the 2019 sections as the instrument
// does) in `dir`.
void writeTrips(const QTemporaryDir& dir, int blunderLeg = -1, double blunder = 0) {
  // The fixed seed starts each call from the same generator state, so a failure can be repeated.
  // One generator runs through all the sections in turn, so adding or reordering sections changes
  // the readings of those after them.
  std::mt19937 random(20190510);
  const std::vector<TrueSection> truth = trueCave();
  std::vector<Section> read;
  for (const TrueSection& section : truth) {
    // Only B01 can carry the blunder, and -1 asks for none. Comparing with a std::string makes
    // this a comparison of text rather than of pointers.
    read.push_back(readingsOf(section, kDeclination, random,
                              section.name == std::string("B01") ? blunderLeg : -1, blunder));
  }
  // Both files take A01 and A02 from the same readings, so the sections repeated in trip2.dmp are
  // exact duplicates. The program has to recognise them, because adding both trips must still give
  // four surveys.
  const std::vector<Section> first{read[0], read[1]};
  writeFileAtomically(dir.filePath("trip1.dmp").toStdString(),
                      toDmpText(sim::encodeTransfer(first)));
  writeFileAtomically(dir.filePath("trip2.dmp").toStdString(),
                      toDmpText(sim::encodeTransfer(read)));
}

Outcome cave(const QStringList& arguments) { return runProgram(QStringList{"cave"} + arguments); }

// Runs the cave command and fails the test unless it is done.
#define CAVE_DONE(...)                                              \
  do {                                                              \
    const Outcome done_ = cave(__VA_ARGS__);                        \
    QVERIFY2(done_.status == 0, qPrintable(done_.err + done_.out)); \
  } while (false)

// The cave of the true survey built in `folder`: the trips added in the order given, ties made.
void buildCave(const QTemporaryDir& dir, const QString& folder, bool trip2First) {
  // Both branches must describe the same cave by different routes, since
  // exportsDependOnTheFolderAlone compares their exports byte for byte. A detail given in one
  // branch has to reach the same surveys in the other.
  const QString path = dir.filePath(folder);
  CAVE_DONE({"new", path, "--name", "Test Cave"});
  if (trip2First) {
    // Details given later reach the same sections; repeats add nothing.
    CAVE_DONE(
        {"add", path, dir.filePath("trip2.dmp"), "--water-level", "100.4", "--declination", "2.5"});
    CAVE_DONE({"add", path, dir.filePath("trip1.dmp"), dir.filePath("trip2.dmp")});
    // trip2.dmp came in first with level 100.4 given for the whole file, but the 2019 sections
    // were surveyed at 100. Setting level and team here brings them to what the other branch gives
    // while adding trip1.dmp.
    for (const char* survey : {"a01", "A02"}) {
      CAVE_DONE({"details", path, survey, "--water-level", "100", "--team", "Ana, Bo"});
    }
    // Ties are made last to first, with the two stations swapped and one in lower case, so neither
    // order nor spelling may show in the exports. With ten names, i runs 8, 6, 4, 2, 0; the signed
    // qsizetype lets the loop end once i falls below 0.
    for (qsizetype i = kTies.size() - 2; i >= 0; i -= 2) {
      CAVE_DONE({"tie", path, kTies[i + 1].toLower(), kTies[i]});
    }
  } else {
    CAVE_DONE({"add", path, dir.filePath("trip1.dmp"), "--water-level", "100", "--declination",
               "2.5", "--team", "Ana, Bo"});
    CAVE_DONE(
        {"add", path, dir.filePath("trip2.dmp"), "--water-level", "100.4", "--declination", "2.5"});
    for (qsizetype i = 0; i < kTies.size(); i += 2)
      CAVE_DONE({"tie", path, kTies[i], kTies[i + 1]});
  }
  // No position is given, yet cavernPlacesEveryStationWithinTheNoise compares absolute
  // coordinates, so A01.0 has to come out at (0, 0, 95) from this request and the water level.
  CAVE_DONE({"fix", path, "A01.0"});
}

// The stations of a .3d file by lower-case name, as dump3d lists them.
std::map<QString, Point> nodesOf(const QString& model) {
  QProcess dump;
  dump.start(QStandardPaths::findExecutable("dump3d"), {model});
  // If dump3d does not start or takes over 30 s, the map stays empty or short, and the caller
  // fails at the first station it cannot find.
  dump.waitForFinished(30000);
  std::map<QString, Point> nodes;
  for (const QString& line : QString::fromUtf8(dump.readAllStandardOutput()).split('\n')) {
    const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    // The size test comes first and also covers fields[4] below. Other kinds of line in the dump
    // are passed over.
    if (fields.size() < 5 || fields[0] != "NODE") continue;
    // The name stands in brackets, which mid() cuts off: "[test_cave.a01.4]" becomes
    // "test_cave.a01.4". Lower case lets callers look stations up however the survey was spelled.
    nodes[fields[4].mid(1, fields[4].size() - 2).toLower()] = {
        fields[1].toDouble(), fields[2].toDouble(), fields[3].toDouble()};
  }
  return nodes;
}

// The bound of each station's error: the reading noise of the legs on the fewest-legs path
// from the fix, twice over.
std::map<QString, double> errorBounds(const std::vector<TrueSection>& truth) {
  // A map holds one partner per key, which is enough because no station comes first in two pairs
  // of kTies. Names are lowered since kTies mixes cases, as in "a01.4".
  std::map<QString, QString> tiedTo;
  for (qsizetype i = 0; i < kTies.size(); i += 2)
    tiedTo[kTies[i].toLower()] = kTies[i + 1].toLower();
  // The fixed station starts with a small allowance of its own, and every other bound is built up
  // from it.
  std::map<QString, double> bound{{"a01.0", 0.03}};
  // Passes repeat until none lowers a bound, so the result does not depend on the order of
  // sections or ties. This ends because a bound is replaced only by a smaller one and each leg
  // adds a positive amount. For example, A01.1 lies 8.25 m from A01.0 horizontally, so it gets
  // 0.03 + 0.081 = 0.111 m.
  for (bool changed = true; changed;) {
    changed = false;
    const auto offer = [&](const QString& station, double value) {
      const auto found = bound.find(station);
      if (found == bound.end() || found->second > value) {
        bound[station] = value;
        changed = true;
      }
    };
    // Tied stations are one point, so a bound crosses a tie at no cost and in either direction.
    // The count() tests are needed: operator[] on a station not yet reached would insert 0, which
    // no later offer could beat.
    for (const auto& [a, b] : tiedTo) {
      if (bound.count(b)) offer(a, bound[b]);
      if (bound.count(a)) offer(b, bound[a]);
    }
    for (const TrueSection& section : truth) {
      const QString survey = QString(section.name).toLower();
      for (std::size_t k = 0; k + 1 < section.stations.size(); ++k) {
        const QString from = survey + "." + QString::number(k);
        const QString to = survey + "." + QString::number(k + 1);
        const Point& a = section.stations[k];
        const Point& b = section.stations[k + 1];
        const double leg = legBound(std::hypot(b.east - a.east, b.north - a.north));
        // Legs are followed both ways, because a section may first be reached at its far end or in
        // its middle: B01 is tied to the rest at B01.0 and at B01.8.
        if (bound.count(from)) offer(to, bound[from] + leg);
        if (bound.count(to)) offer(from, bound[to] + leg);
      }
    }
  }
  return bound;
}

}  // namespace

// Each test builds what it needs in its own QTemporaryDir, so tests can be run singly or in any
// order.
class CaveCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable("cavern").isEmpty() ||
        QStandardPaths::findExecutable("dump3d").isEmpty()) {
      // QSKIP in initTestCase skips every test of the class, including those that never run
      // cavern.
      QSKIP("Survex's cavern and dump3d are not installed (the survex package)");
    }
  }

  void cavernPlacesEveryStationWithinTheNoise() {
    QTemporaryDir dir;
    writeTrips(dir);
    buildCave(dir, "cave", false);
    // A failure inside buildCave only returned from buildCave; without this check the test would
    // go on with a half-built cave and report misleading errors.
    if (QTest::currentTestFailed()) return;
    const Outcome exported = cave({"export", dir.filePath("cave"), "--svx",
                                   dir.filePath("cave.svx"), "--3d", dir.filePath("cave.3d")});
    QCOMPARE(exported.status, 0);
    QVERIFY2(exported.err.isEmpty(), qPrintable(exported.err));  // cavern said nothing

    const std::vector<TrueSection> truth = trueCave();
    const std::map<QString, Point> nodes = nodesOf(dir.filePath("cave.3d"));
    const std::map<QString, double> bounds = errorBounds(truth);
    std::size_t stations = 0;
    for (const TrueSection& section : truth) {
      for (std::size_t k = 0; k < section.stations.size(); ++k) {
        const QString name = QString(section.name).toLower() + "." + QString::number(k);
        // The prefix comes from the cave's name, "Test Cave", which the export writes as
        // test_cave. Changing the name in buildCave means changing it here.
        const auto node = nodes.find("test_cave." + name);
        QVERIFY2(node != nodes.end(), qPrintable(name));
        const Point& at = node->second;
        const Point& real = section.stations[k];
        const double error =
            std::sqrt(std::pow(at.east - real.east, 2) + std::pow(at.north - real.north, 2) +
                      std::pow(at.up - real.up, 2));
        // dump3d keeps centimetres.
        QVERIFY2(error <= bounds.at(name) + 0.01,
                 qPrintable(QString("%1 is %2 m from the truth, beyond %3 m")
                                .arg(name)
                                .arg(error)
                                .arg(bounds.at(name))));
        ++stations;
      }
    }
    // Every true station was found above; equal counts show that the model has no others. The
    // total is 11 + 7 + 9 + 4 = 31, with tied stations counted under each of their names.
    QCOMPARE(nodes.size(), stations);
  }

  void exportsDependOnTheFolderAlone() {
    QTemporaryDir dir;
    writeTrips(dir);
    buildCave(dir, "one", false);
    buildCave(dir, "two", true);
    if (QTest::currentTestFailed()) return;
    for (const QString folder : {"one", "two"}) {
      // All four options get the same path without an extension, and the program adds its own to
      // each. The .dat export also writes the .mak file compared below.
      const QString out = dir.filePath("out-" + folder + "/cave");
      const Outcome exported = cave(
          {"export", dir.filePath(folder), "--svx", out, "--th", out, "--dat", out, "--csv", out});
      QVERIFY2(exported.status == 0, qPrintable(exported.err));
    }
    for (const char* file : {"cave.svx", "cave.th", "cave.dat", "cave.mak", "cave.csv"}) {
      QCOMPARE(readWholeFile(dir.filePath(QString("out-one/") + file).toStdString()),
               readWholeFile(dir.filePath(QString("out-two/") + file).toStdString()));
    }
    // The folder holds each transfer once, by its hash.
    QCOMPARE(QDir(dir.filePath("one/transfers")).entryList(QDir::Files).size(), 2);
  }

  void aGrossHeadingErrorIsTheFirstThingLoopsPointAt() {
    QTemporaryDir dir;
    // Leg 3 of B01, from B01.3 to B01.4, is read 90 degrees off. B01 belongs to only one of the
    // two loops, so the loop of A01 and A02 must still close well.
    writeTrips(dir, 3, 90);
    buildCave(dir, "cave", false);
    if (QTest::currentTestFailed()) return;
    const Outcome loops = cave({"loops", dir.filePath("cave")});
    QCOMPARE(loops.status, 0);
    const QStringList lines = loops.out.split('\n');
    QVERIFY2(lines.size() > 3 && lines[0].startsWith("2 independent loops, 1 closes badly"),
             qPrintable(loops.out));
    QVERIFY2(
        lines[1].startsWith("Loop 1: ") && lines[1].contains(", BAD: ") && lines[1].contains("B01"),
        qPrintable(loops.out));
    QVERIFY2(lines[2].startsWith("Loop 2: ") && lines[2].contains(", good: "),
             qPrintable(loops.out));
    QVERIFY2(lines[3].startsWith("Likely blunders") &&
                 lines[4].startsWith("  B01 leg 3 (B01.3 to B01.4, ") &&
                 lines[4].contains("; corrected, 1 of its 1 bad loop closes"),
             qPrintable(loops.out));
    const QRegularExpressionMatch heading =
        QRegularExpression("heading off by about (\\d+) deg").match(lines[4]);
    // The estimate comes from the loop's misclosure, which also holds the noise of the other legs,
    // so it is allowed 2 degrees either side of 90.
    QVERIFY2(heading.hasMatch() && std::abs(heading.captured(1).toInt() - 90) <= 2,
             qPrintable(lines[4]));

    // Without the blunder every loop closes well.
    QTemporaryDir clean;
    writeTrips(clean);
    buildCave(clean, "cave", false);
    const Outcome good = cave({"loops", clean.filePath("cave")});
    QVERIFY2(good.out.startsWith("2 independent loops, 0 close badly"), qPrintable(good.out));
  }

  // The blunder loops point at, corrected over the transfer: every loop closes well, cave show
  // lists the correction, and taking every correction and note back gives the exports as before.
  void aCorrectionClosesTheLoopAndTakingItBackGivesTheExportsBack() {
    QTemporaryDir dir;
    writeTrips(dir, 3, 90);
    buildCave(dir, "cave", false);
    if (QTest::currentTestFailed()) return;
    const QString folder = dir.filePath("cave");
    // Joins the five exported files into one string, so that one comparison covers them all. A
    // failed export is only logged, because QVERIFY2's bare return does not fit a lambda that
    // returns a string. Each call needs a name of its own to keep the outputs apart.
    const auto exports = [&](const QString& name) {
      const QString out = dir.filePath(name + "/cave");
      const Outcome exported =
          cave({"export", folder, "--svx", out, "--th", out, "--dat", out, "--csv", out});
      if (exported.status != 0) qWarning() << exported.err;
      std::string all;
      for (const char* file : {"cave.svx", "cave.th", "cave.dat", "cave.mak", "cave.csv"}) {
        all += readWholeFile(dir.filePath(name + "/" + file).toStdString());
      }
      return all;
    };
    const std::string before = exports("before");
    // Taken before the first correction, to be compared byte for byte once everything has been
    // taken back.
    const std::string json = readWholeFile((folder + "/cave.json").toStdString());

    // The heading B01.3 to B01.4 was taken, magnetic, as the true bearing less the declination.
    const double heading =
        std::fmod(std::atan2(-8.0, 5.0) * 180 / std::numbers::pi + 360 - kDeclination, 360);
    const Outcome corrected = cave({"correct", folder, "heading", "b01.3",
                                    QString::number(heading, 'f', 1), "--reason", "misread"});
    QVERIFY2(corrected.status == 0, qPrintable(corrected.err));
    QVERIFY2(corrected.out.startsWith("corrected B01.3: heading "), qPrintable(corrected.out));
    const Outcome loops = cave({"loops", folder});
    QVERIFY2(loops.out.startsWith("2 independent loops, 0 close badly"), qPrintable(loops.out));

    // A01.5 to A01.10 become A01b.0 to A01b.5. The tied station A01.8 is therefore A01b.3 from
    // here on, and the station noted next, A01b.2, is the former A01.7.
    CAVE_DONE({"correct", folder, "split", "A01.5", "--name", "A01b", "--reason", "not closed"});
    CAVE_DONE({"note", folder, "A01b.2", "low arch", "--lead"});
    // The split joins its two parts at one point: the same loops, its stations under the new name.
    const Outcome split = cave({"loops", folder});
    QVERIFY2(split.out.startsWith("2 independent loops, 0 close badly") &&
                 split.out.contains("A01.4-A01.5 = A01b.0-A01b.3 = A02.6-A02.0 = A01.4"),
             qPrintable(split.out));
    const Outcome shown = cave({"show", folder});
    QCOMPARE(shown.status, 0);
    for (const QString& line :
         {QString("\nA01b  "), QString("  B01.3      heading "), QString(" (misread), 20"),
          QString("  A01.5      split: A01b from here (not closed), "),
          QString("Station notes:\n  A01b.2     lead     low arch, ")}) {
      QVERIFY2(shown.out.contains(line), qPrintable(line + " not in:\n" + shown.out));
    }
    // A tie to a station after the split names it in the survey split off.
    QVERIFY2(shown.out.contains("A01.4 = A02.0") && shown.out.contains("A01b.3 = A02.6"),
             qPrintable(shown.out));
    // Shows that the corrections do reach the exports. Without it, the final comparison would also
    // pass if exports ignored corrections altogether.
    QVERIFY(exports("corrected") != before);

    // The note goes first, since it hangs on a station of A01b, a survey that exists only as long
    // as the split does.
    CAVE_DONE({"note", folder, "A01b.2", "--remove"});
    CAVE_DONE({"correct", folder, "remove", "split", "a01b"});
    CAVE_DONE({"correct", folder, "remove", "heading", "B01.3"});
    QCOMPARE(readWholeFile((folder + "/cave.json").toStdString()), json);
    QVERIFY(exports("after") == before);
  }

  // A transfer of the archive is added by the path the transfers command lists.
  void anArchivedTransferIsAddedByItsPath() {
    QTemporaryDir dir;
    // Points the program's data folder into the temporary one, so the simulated download neither
    // reads nor changes the archive of whoever runs the test.
    const QStringList data{"XDG_DATA_HOME=" + dir.filePath("data")};
    QCOMPARE(runProgram({"download", "--simulate"}, data).status, 0);
    const Outcome listed = runProgram({"transfers"}, data);
    QCOMPARE(listed.status, 0);
    // The path is the text before the first double space, so single spaces within it do no harm.
    // The add below runs without the changed data folder, so the listed path must lead to the file
    // by itself.
    const QString archived = listed.out.section("  ", 0, 0);
    QVERIFY2(archived.endsWith(".dmp"), qPrintable(listed.out));
    CAVE_DONE({"new", dir.filePath("cave"), "--name", "Sample"});
    const Outcome added = cave({"add", dir.filePath("cave"), archived});
    QCOMPARE(added.status, 0);
    QVERIFY2(added.out.endsWith(archived + ": 5 sections added, 0 already in the cave\n"),
             qPrintable(added.out));
  }

  // While another program holds the cave (a window has it open), a change says once on standard
  // error what it waits for, waits, and is made once the cave is let go.
  void aChangeWaitsForTheCaveAndSaysSo() {
    QTemporaryDir dir;
    writeTrips(dir);
    const QString folder = dir.filePath("cave");
    CAVE_DONE({"new", folder, "--name", "Test Cave"});
    // Held by the test process itself, through a pointer so that it can be let go midway. Wait::No
    // keeps the test from blocking here.
    auto held = std::make_unique<CaveLock>(folder.toStdString(), CaveLock::Wait::No);
    // Started directly rather than through cave(), because the test has to look at the program
    // while it is still running.
    QProcess waiting;
    waiting.start(QStringLiteral(KORBI_LINK_BINARY),
                  {"cave", "add", folder, dir.filePath("trip1.dmp")});
    QVERIFY(waiting.waitForStarted());
    QString err;
    // The condition is evaluated again and again, and each read takes only what is new. Appending
    // to err finds the message even if it arrives in pieces.
    QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(waiting.readAllStandardError()))
                                 .contains("to release the cave in " + folder + "..."),
                             20000);
    QCOMPARE(err.count('\n'), 1);
    // Still running after another 300 ms, and the next line checks that nothing of the transfer
    // has been written to cave.json meanwhile.
    QVERIFY(!waiting.waitForFinished(300));
    QVERIFY(readWholeFile((folder + "/cave.json").toStdString()).find("A01") == std::string::npos);

    held.reset();
    QVERIFY(waiting.waitForFinished(30000));
    QCOMPARE(waiting.exitCode(), 0);
    QVERIFY(QString::fromUtf8(waiting.readAllStandardOutput()).contains("2 sections added"));
    QVERIFY(readWholeFile((folder + "/cave.json").toStdString()).find("A01") != std::string::npos);

    // Free, it takes the cave at once and says nothing of waiting.
    const Outcome free = cave({"tie", folder, "A02.0", "A01.4"});
    QCOMPARE(free.status, 0);
    QVERIFY2(free.err.isEmpty(), qPrintable(free.err));
  }

  // In the arguments "@" stands for the cave's folder and "%name" for a file in the temporary
  // folder, both filled in by the test body since the folder differs for each row. The status is 1
  // where a named file or cave is not there and 2 where the request itself is refused. The reason
  // need only be part of the message.
  void refusedRequestsLeaveTheCaveAsItWas_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown survey") << QStringList{"tie", "@", "A01.0", "Z01.0"} << 2
                                    << "no survey Z01 in the cave (cave show lists them)";
    QTest::newRow("unknown station") << QStringList{"tie", "@", "A01.0", "A02.99"} << 2
                                     << "A02 has the stations 0 to 6: there is no station A02.99";
    QTest::newRow("not a station")
        << QStringList{"tie", "@", "A01", "A02.1"} << 2 << "'A01' is no station";
    // The two spellings differ only in case and must count as one station.
    QTest::newRow("tied to itself")
        << QStringList{"tie", "@", "A01.2", "a01.2"} << 2 << "cannot be tied to itself";
    // The test body made this tie as A02.6 to A01.8; given the other way round it must still be
    // recognised.
    QTest::newRow("tie already there") << QStringList{"tie", "@", "A01.8", "A02.6"} << 2
                                       << "the tie A01.8 = A02.6 is there already";
    QTest::newRow("no such tie") << QStringList{"untie", "@", "A01.1", "A02.2"} << 2
                                 << "there is no tie A01.1 = A02.2 (cave show lists the ties)";
    QTest::newRow("unknown survey removed")
        << QStringList{"remove", "@", "Z01"} << 2 << "no survey Z01";
    QTest::newRow("part of a position")
        << QStringList{"fix", "@", "A01.0", "1", "2"} << 2 << "all three of EAST NORTH ALTITUDE";
    QTest::newRow("declination out of range")
        << QStringList{"details", "@", "A01", "--declination", "200"} << 2
        << "--declination takes a number from -180 to 180 degrees";
    QTest::newRow("nothing to change")
        << QStringList{"details", "@", "A01"} << 2 << "cave details needs what to change";
    QTest::newRow("nothing to export")
        << QStringList{"export", "@"} << 2 << "cave export needs a file to write";
    QTest::newRow("a dump that is not there")
        << QStringList{"add", "@", "/nonexistent/trip.dmp"} << 1 << "/nonexistent/trip.dmp";
    // The first dump is good, so this checks that adding is all or nothing: trip2.dmp must leave
    // neither sections nor a file in transfers behind.
    QTest::newRow("a dump and a missing one")
        << QStringList{"add", "@", "%trip2.dmp", "/nonexistent/x.dmp"} << 1 << "/nonexistent/x.dmp";
    QTest::newRow("a dump with no section")
        << QStringList{"add", "@", "%empty.dmp"} << 2
        << "empty.dmp holds no survey section; nothing was added";
    QTest::newRow("no cave") << QStringList{"show", "/nonexistent/cave"} << 1
                             << "is no cave: it has no cave.json";
    QTest::newRow("a cave over a cave")
        << QStringList{"new", "@", "--name", "x"} << 2 << "holds a cave already";
    QTest::newRow("heading out of range")
        << QStringList{"correct", "@", "heading", "A01.2", "400", "--reason", "r"} << 2
        << "the heading 400 is not from 0 to 360 degrees";
    QTest::newRow("length of 0") << QStringList{"correct", "@",        "length", "A01.2",
                                                "0",       "--reason", "r"}
                                 << 2 << "the length 0 is not more than 0";
    QTest::newRow("depth out of range")
        << QStringList{"correct", "@", "depth-in", "A01.2", "-1500", "--reason", "r"} << 2
        << "the depth in -1500 is not from -1000";
    QTest::newRow("value not a number")
        << QStringList{"correct", "@", "length", "A01.2", "4,2", "--reason", "r"} << 2
        << "the length '4,2' is not a number";
    QTest::newRow("no reason") << QStringList{"correct", "@", "drop", "A01.2"} << 2
                               << "cave correct needs the reason: --reason TEXT";
    QTest::newRow("a reason of a no-break space")
        << QStringList{"correct", "@", "drop", "A01.2", "--reason", "\u00A0"} << 2
        << "the reason is empty";
    // A leg is named by the station it starts from. A01 has ten legs, from A01.0 to A01.9, so its
    // last station A01.10 names none.
    QTest::newRow("no such leg") << QStringList{"correct", "@", "drop", "A01.10", "--reason", "r"}
                                 << 2 << "A01.10 is the last station of A01, where no leg starts";
    QTest::newRow("no such correction")
        << QStringList{"correct", "@", "turn", "A01.2", "--reason", "r"} << 2
        << "'turn' is no correction";
    QTest::newRow("split name taken")
        << QStringList{"correct", "@", "split", "A01.5", "--name", "a02", "--reason", "r"} << 2
        << "the survey name a02 is taken by A02";
    QTest::newRow("a name for a drop")
        << QStringList{"correct", "@", "drop", "A01.2", "--name", "X", "--reason", "r"} << 2
        << "--name names the survey a split makes";
    QTest::newRow("nothing to take back")
        << QStringList{"correct", "@", "remove", "drop", "A01.2"} << 2
        << "A01 leg 2 (A01.2 to A01.3) is not dropped (cave show "
           "lists the corrections)";
    QTest::newRow("note without text")
        << QStringList{"note", "@", "A01.2"} << 2 << "cave note needs the note's text";
    QTest::newRow("note lead and tie-off")
        << QStringList{"note", "@", "A01.2", "x", "--lead", "--tie-off"} << 2
        << "a lead or a tie-off, not both";
    QTest::newRow("no note to remove") << QStringList{"note", "@", "A01.2", "--remove"} << 2
                                       << "A01.2 has no note (cave show lists the notes)";
    // An empty list runs the program with the word cave alone.
    QTest::newRow("no word after cave") << QStringList{} << 2
                                        << "'cave' needs one of: new, add, tie, untie, fix, "
                                           "remove, details, show, loops, export, correct, note";
  }
  void refusedRequestsLeaveTheCaveAsItWas() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeTrips(dir);
    writeFileAtomically(dir.filePath("empty.dmp").toStdString(), "");
    const QString folder = dir.filePath("cave");
    CAVE_DONE({"new", folder, "--name", "Test Cave"});
    // Only trip1.dmp goes in, so the cave knows A01 and A02, and the rows may use trip2.dmp as a
    // transfer that is new to it.
    CAVE_DONE({"add", folder, dir.filePath("trip1.dmp")});
    CAVE_DONE({"tie", folder, "A02.6", "A01.8"});
    const std::string before = readWholeFile((folder + "/cave.json").toStdString());
    for (QString& argument : arguments) {
      if (argument == "@") argument = folder;
      if (argument.startsWith('%')) argument = dir.filePath(argument.mid(1));
    }
    const Outcome refused = cave(arguments);
    QCOMPARE(refused.status, status);
    QVERIFY2(refused.err.contains(reason), qPrintable(refused.err));
    // A refusal speaks on standard error only; anything on standard output would suggest that part
    // of the request had been carried out.
    QVERIFY2(refused.out.isEmpty(), qPrintable(refused.out));
    QCOMPARE(readWholeFile((folder + "/cave.json").toStdString()), before);
    // cave.json alone would not show a transfer copied in before the refusal, so the files are
    // counted too: only trip1.dmp may be there.
    QCOMPARE(QDir(folder + "/transfers").entryList(QDir::Files).size(), 1);
  }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CaveCommandsTest)
#include "cave_test.moc"
