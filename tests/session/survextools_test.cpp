// Survex's programs run by the session: cavern into a work folder, dump3d read back, extend,
// survexport's KML and GPX read by gpsbabel, and what each says when it cannot run.
#include "session/survextools.h"

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "geometry/coordinates.h"

using namespace korbi;
using namespace std::chrono_literals;

namespace {

// A fixed entrance in UTM zone 30 and a loop of four legs that misses closing by a metre.
const std::string kLoop = R"(*cs UTM30N
*cs out UTM30N
*begin cave
*entrance a.0
*fix a.0 500000 6000000 100
*begin a
*data normal from to tape compass clino
0 1 10 0 0
1 2 10 90 -10
2 3 11 180 0
3 0 10 270 10
3 4 5 200 0
*end a
*end cave
)";

// PATH without Survex for as long as it lives.
class NoToolsOnPath {
 public:
  // The folder is declared before the saved value, so it exists by the time its path is put into
  // PATH. The variable belongs to the whole process: programs started while the object lives are
  // looked up in an empty folder.
  NoToolsOnPath() : saved_(qgetenv("PATH")) { qputenv("PATH", empty_.path().toUtf8()); }
  ~NoToolsOnPath() { qputenv("PATH", saved_); }

 private:
  QTemporaryDir empty_;
  QByteArray saved_;
};

struct Waypoint {
  QString name;
  double latitude;
  double longitude;
};

// gpsbabel reads the file and writes it again as GPX with nine decimals, which is read here.
QList<Waypoint> readByGpsbabel(const QString& format, const QString& file) {
  QProcess gpsbabel;
  gpsbabel.start(QStringLiteral("gpsbabel"),
                 {QStringLiteral("-i"), format, QStringLiteral("-f"), file, QStringLiteral("-o"),
                  QStringLiteral("gpx"), QStringLiteral("-F"), QStringLiteral("-")});
  // waitForFinished is also false when the program could not be started, so a missing gpsbabel
  // ends here too.
  if (!gpsbabel.waitForFinished(30000) || gpsbabel.exitCode() != 0) {
    qWarning() << "gpsbabel failed:" << gpsbabel.readAllStandardError();
    return {};
  }
  const QString gpx = QString::fromUtf8(gpsbabel.readAllStandardOutput());
  // The name stands on a later line than the coordinates, so the dot has to match line breaks. The
  // lazy .*? stops at the first name after the position, which keeps a waypoint from taking the
  // name of the next one.
  static const QRegularExpression waypoint(
      QString::fromLatin1(R"re(<wpt lat="([-0-9.]+)" lon="([-0-9.]+)">.*?<name>([^<]*)</name>)re"),
      QRegularExpression::DotMatchesEverythingOption);
  QList<Waypoint> found;
  for (const QRegularExpressionMatch& match : waypoint.globalMatch(gpx))
    found.append({match.captured(3), match.captured(1).toDouble(), match.captured(2).toDouble()});
  return found;
}

}  // namespace

// The slots run the real programs as processes, so Survex and gpsbabel have to be installed where
// these tests run. The results are compared with what the readings imply and with the program's
// own coordinate conversion.
class SurvexToolsTest : public QObject {
  Q_OBJECT

 private slots:
  void cavernAdjustsAndDump3dReadsItBack() {
    CavernOutput cavern = runCavernOnText(kLoop);
    QVERIFY2(cavern.ok(), qPrintable(cavern.problem));
    QVERIFY(cavern.run.said().contains(QLatin1String("Survex")));
    QVERIFY(QFile::exists(cavern.closures));

    const ModelDump dump = dumpModel(cavern.model);
    QVERIFY2(dump.ok(), qPrintable(dump.problem));
    // The survey asks for UTM30N, and the model names the same system by its EPSG code.
    QCOMPARE(dump.model.coordinateSystem, std::string("EPSG:32630"));
    QCOMPARE(dump.model.stations.size(), std::size_t(5));
    const ModelStation* entrance = dump.model.station("cave.a.0");
    QVERIFY(entrance != nullptr);
    // The adjustment moves the other stations and not the fixed one, so its coordinates can be
    // compared exactly.
    QCOMPARE(entrance->at, (ModelPoint{500000, 6000000, 100}));
    QVERIFY(entrance->has(kStationFixed) && entrance->has(kStationEntrance));
    // The metre of misclosure is spread: no leg of the loop keeps its reading exactly.
    const ModelStation* corner = dump.model.station("cave.a.2");
    QVERIFY(corner != nullptr);
    // By the readings alone station 2 has the northing 6000010: ten metres north of the entrance,
    // then a leg due east. The loop goes 10 m north and 11 m south, and a share of that metre has
    // to show up here.
    QVERIFY(std::abs(corner->at.y - 6000010) > 0.05);
    QCOMPARE(dump.model.traverseErrors.empty(), false);

    const ModelDump legs = dumpModel(cavern.model, true);
    QVERIFY2(legs.ok(), qPrintable(legs.problem));
    // Four legs of the loop and the one from 3 to 4.
    QCOMPARE(legs.model.legs.size(), std::size_t(5));

    // The work folder goes with the last copy of the result.
    const std::filesystem::path folder = cavern.folder->path();
    QVERIFY(std::filesystem::exists(folder));
    CavernOutput copy = cavern;
    cavern = {};
    QVERIFY(std::filesystem::exists(folder));
    copy = {};
    QVERIFY(!std::filesystem::exists(folder));
  }

  void cavernOnAFileWritesOnlyIntoItsWorkFolder() {
    QTemporaryDir dir;
    // A name that starts like an option.
    const QString svx = dir.filePath(QStringLiteral("-o loop.svx"));
    QFile file(svx);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kLoop.data(), static_cast<qint64>(kLoop.size()));
    file.close();
    const CavernOutput cavern = runCavernOnFile(svx);
    QVERIFY2(cavern.ok(), qPrintable(cavern.problem));
    QCOMPARE(QFileInfo(cavern.model).fileName(), QStringLiteral("-o loop.3d"));
    // Hidden files are listed as well. The survey must be alone in its folder, with no model or
    // log beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("-o loop.svx")});
  }

  void cavernRefusingSaysWhy() {
    const CavernOutput cavern = runCavernOnText(
        "*begin a\n*fix 0 0 0 0\n*data normal from to tape compass clino\n"
        "0 1 ten 0 0\n*end a\n");
    QCOMPARE(cavern.problem, QStringLiteral("cavern refused the survey"));
    // A run without an exit status counts as 0 here, so the check asks for a normal end and a
    // status other than 0.
    QCOMPARE(cavern.run.exitStatus.value_or(0) != 0, true);
    QVERIFY(!cavern.said.isEmpty());
    QVERIFY(cavern.said.first().startsWith(QLatin1String("cavern: ")));
    QVERIFY(cavern.said.join(QLatin1Char('\n')).contains(QLatin1String("error")));
  }

  void aMissingToolNamesItsPackage() {
    QTemporaryDir dir;
    // Stays in force to the end of the function. The models named below do not exist either, yet
    // the message has to be about the missing program.
    const NoToolsOnPath noTools;
    const CavernOutput cavern = runCavernOnText(kLoop);
    QCOMPARE(cavern.problem,
             QStringLiteral("Survex's cavern is not installed (apt install survex)"));
    QCOMPARE(dumpModel(dir.filePath(QStringLiteral("a.3d"))).problem,
             QStringLiteral("Survex's dump3d is not installed (apt install survex)"));
    QCOMPARE(extendModel(dir.filePath(QStringLiteral("a.3d")), dir.filePath(QStringLiteral("b.3d")))
                 .problem,
             QStringLiteral("Survex's extend is not installed (apt install survex)"));
    const QString kml = dir.filePath(QStringLiteral("a.kml"));
    QCOMPARE(exportModel(dir.filePath(QStringLiteral("a.3d")), ModelExport::Kml, kml).problem,
             QStringLiteral("Survex's survexport is not installed (apt install survex-aven)"));
    QVERIFY(!QFile::exists(kml));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  void aToolOutOfTimeIsStopped() {
    // cavern waits on a FIFO that nobody writes.
    QTemporaryDir dir;
    // Opening a FIFO for reading blocks until something opens it for writing, so cavern hangs
    // reliably without using any processor time.
    const QString fifo = dir.filePath(QStringLiteral("wait.svx"));
    QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    const CavernOutput cavern = runCavernOnFile(fifo, 300ms);
    QCOMPARE(cavern.problem, QStringLiteral("cavern did not finish within 0.3 s"));
    // A run that was stopped has no exit status, which sets it apart from one that ended with an
    // error.
    QVERIFY(!cavern.run.exitStatus);
    // A wide bound, so a busy machine does not fail the test, but it still shows that the call did
    // not go on waiting for cavern.
    QVERIFY(timer.elapsed() < 10000);
  }

  void aDamagedModelIsRefused() {
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("bad.3d"));
    QFile file(model);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The header of a model with nothing after it: the file exists and can be opened, so the
    // complaint has to come from dump3d's own reading.
    file.write("Survex 3D Image File\nv8\n");
    file.close();
    const ModelDump dump = dumpModel(model);
    QVERIFY(dump.problem.startsWith(QLatin1String("dump3d ended with exit status ")));
    QVERIFY(dump.run.said().contains(QLatin1String("bad.3d")));
  }

  void extendGivesAnExtendedElevation() {
    const CavernOutput cavern = runCavernOnText(kLoop);
    QVERIFY2(cavern.ok(), qPrintable(cavern.problem));
    // Written into cavern's work folder, so it is removed together with that folder.
    const QString extended = QString::fromStdString((cavern.folder->path() / "e.3d").string());
    const ToolRun run = extendModel(cavern.model, extended);
    QVERIFY2(run.ok(), qPrintable(run.problem));
    const ModelDump dump = dumpModel(extended);
    QVERIFY2(dump.ok(), qPrintable(dump.problem));
    QVERIFY(dump.model.extendedElevation);
    // The loop is broken open, so one station stands at both of its ends.
    QVERIFY(dump.model.stations.size() > 5);
    // An extended elevation is a drawing in x and z, so y has to be 0 throughout.
    for (const ModelStation& station : dump.model.stations) QCOMPARE(station.at.y, 0.0);
  }

  // survexport's KML and GPX, read by gpsbabel, hold each station at the latitude and longitude
  // PROJ gives for its grid position.
  void kmlAndGpxHoldTheStationsWhereProjPutsThem() {
    const CavernOutput cavern = runCavernOnText(kLoop);
    QVERIFY2(cavern.ok(), qPrintable(cavern.problem));
    const ModelDump dump = dumpModel(cavern.model);
    QVERIFY2(dump.ok(), qPrintable(dump.problem));
    const CoordinateSystem system = CoordinateSystem::fromSurvex(dump.model.coordinateSystem);
    QTemporaryDir dir;
    const struct {
      ModelExport format;
      const char* name;
      const char* gpsbabelFormat;
    } exports[] = {{ModelExport::Kml, "cave.kml", "kml"}, {ModelExport::Gpx, "cave.gpx", "gpx"}};
    for (const auto& [format, name, gpsbabelFormat] : exports) {
      const QString file = dir.filePath(QLatin1String(name));
      const ToolRun run = exportModel(cavern.model, format, file);
      QVERIFY2(run.ok(), qPrintable(run.problem));
      const QList<Waypoint> read = readByGpsbabel(QLatin1String(gpsbabelFormat), file);
      // Every station must come back as a waypoint. This also keeps an empty list from passing the
      // loop below without a comparison.
      QCOMPARE(read.size(), qsizetype(dump.model.stations.size()));
      for (const Waypoint& waypoint : read) {
        const ModelStation* station = dump.model.station(waypoint.name.toStdString());
        QVERIFY2(station != nullptr, qPrintable(waypoint.name));
        const LatLong expected = system.toLatLong({station->at.x, station->at.y});
        // A millionth of a degree of latitude is about 0.11 m on the ground, which leaves room for
        // the rounding of the coordinates in the files.
        QVERIFY2(std::abs(waypoint.latitude - expected.latitude) < 1e-6, qPrintable(waypoint.name));
        QVERIFY2(std::abs(waypoint.longitude - expected.longitude) < 1e-6,
                 qPrintable(waypoint.name));
      }
    }
    // A model in no coordinate system cannot be placed on Earth, and no file is left.
    const CavernOutput bare = runCavernOnText(
        "*fix a 0 0 0\n*data normal from to tape compass "
        "clino\na b 10 0 0\n");
    QVERIFY2(bare.ok(), qPrintable(bare.problem));
    const QString file = dir.filePath(QStringLiteral("bare.kml"));
    const ToolRun refused = exportModel(bare.model, ModelExport::Kml, file);
    QVERIFY(refused.problem.startsWith(QLatin1String("survexport wrote nothing into ")));
    QVERIFY(!QFile::exists(file));
  }

  // Each form of *cs names, for cavern, the system PROJ was given here: the .3d names it, and a
  // fix given in longitude and latitude lands where this program's conversion puts it.
  void everyFormMeansForCavernWhatItMeansHere() {
    const struct {
      const char* form;
      double latitude;
      double longitude;
    } forms[] = {
        {"UTM30N", 54.15, -2.9},
        {"UTM59S", -41.2, 172.8},
        {"EPSG:27700", 51.5, -0.1},
        {"EPSG:2193", -41.2, 172.8},
        {"OSGB:SD", 54.2, -2.5},
        {"S-MERC", 47.2, 11.4},
        {"EUR79Z30", 43.2, -4.8},
        {"IJTSK", 49.5, 16.6},
        {"CUSTOM \"+proj=utm +zone=14 +datum=WGS84\"", 18.5, -99.7},
    };
    // Station a is given in longitude and latitude and converted by cavern, then compared with
    // this program's own conversion. Station b is fixed in the system itself, 10 further north, to
    // match the 10 m leg that joins the two.
    for (const auto& [form, latitude, longitude] : forms) {
      const CoordinateSystem system = CoordinateSystem::fromSurvex(form);
      const GridPoint expected = system.fromLatLong({latitude, longitude});
      // LONG-LAT takes the longitude first. std::to_string writes six decimals, which is exact for
      // the table's values of at most two, such as -99.7; a finer position would be rounded by
      // more than the centimetre allowed below.
      const std::string svx =
          "*cs out " + system.survexName() + "\n*cs LONG-LAT\n*fix a " + std::to_string(longitude) +
          " " + std::to_string(latitude) + " 321\n*cs " + system.survexName() + "\n*fix b " +
          std::to_string(expected.easting) + " " + std::to_string(expected.northing + 10) +
          " 321\n*data normal from to tape compass clino\na b 10 0 0\n";
      const CavernOutput cavern = runCavernOnText(svx);
      QVERIFY2(cavern.ok(), qPrintable(QString::fromLatin1(form) + ": " + cavern.problem +
                                       cavern.said.join(QLatin1Char('\n'))));
      const ModelDump dump = dumpModel(cavern.model);
      QVERIFY2(dump.ok(), qPrintable(dump.problem));
      QCOMPARE(dump.model.coordinateSystem, system.projDefinition());
      const ModelStation* fixed = dump.model.station("a");
      QVERIFY(fixed != nullptr);
      QVERIFY2(std::abs(fixed->at.x - expected.easting) < 0.01 &&
                   std::abs(fixed->at.y - expected.northing) < 0.01,
               qPrintable(QStringLiteral("%1: cavern %2 %3, here %4 %5")
                              .arg(QLatin1String(form))
                              .arg(fixed->at.x, 0, 'f', 2)
                              .arg(fixed->at.y, 0, 'f', 2)
                              .arg(expected.easting, 0, 'f', 2)
                              .arg(expected.northing, 0, 'f', 2)));
      // Only the horizontal position is converted; the height passes through unchanged.
      QCOMPARE(fixed->at.z, 321.0);
    }
  }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc file is included
// after the class because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(SurvexToolsTest)
#include "survextools_test.moc"
