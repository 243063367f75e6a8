// The reader of cavern's .3d files against dump3d's text of the same files: for every kind of
// survey, the .3d read as it stands gives exactly the model that dump3d's text gives.
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>

#include "session/survextools.h"

using namespace korbi;

namespace {

// Where two models first differ, or "" when they are the same.
QString firstDifference(const CavernModel& read, const CavernModel& dumped) {
  // The order of the checks decides what is reported: the first mismatch ends the comparison, so a
  // wrong title hides whatever differs after it.
  if (read.title != dumped.title) return QStringLiteral("the title");
  if (read.coordinateSystem != dumped.coordinateSystem) return QStringLiteral("the system");
  if (read.extendedElevation != dumped.extendedElevation) return QStringLiteral("the elevation");
  // The counts must match before the loop below, which indexes dumped by the size of read and
  // would run past its end if dumped were shorter.
  if (read.stations.size() != dumped.stations.size())
    return QStringLiteral("%1 stations, dump3d %2")
        .arg(read.stations.size())
        .arg(dumped.stations.size());
  // The index is the position in the file's order, so the same stations in another order count as
  // different. The message takes the name from dump3d's side, which serves as the reference.
  for (std::size_t i = 0; i < read.stations.size(); ++i)
    if (!(read.stations[i] == dumped.stations[i]))
      return QStringLiteral("station %1 (%2)")
          .arg(i)
          .arg(QString::fromStdString(dumped.stations[i].name));
  if (read.legs.size() != dumped.legs.size())
    return QStringLiteral("%1 legs, dump3d %2").arg(read.legs.size()).arg(dumped.legs.size());
  for (std::size_t i = 0; i < read.legs.size(); ++i)
    if (!(read.legs[i] == dumped.legs[i])) return QStringLiteral("leg %1").arg(i);
  if (read.traverseErrors != dumped.traverseErrors) return QStringLiteral("the traverses' errors");
  // The model's own operator== has the last word, so a difference it sees that none of the checks
  // above names still fails, under a general message.
  if (!(read == dumped)) return QStringLiteral("the models");
  return {};
}

// What becomes of cavern's .3d before it is read.
enum class Then { Nothing, Extend, Survexport };

// One survey and the way to its .3d. The test runs cavern on svx, passes the result through the
// tool chosen by then, and asks shows about the model before comparing it with the dumps.
struct Case {
  const char* name;
  std::string svx;
  Then then;
  // What the model must show for the case to cover what it is about.
  std::function<bool(const CavernModel&)> shows;
};

// False for a model without stations, so a condition built on this also rejects an empty model.
bool anyStation(const CavernModel& model, const std::function<bool(const ModelStation&)>& is) {
  return std::any_of(model.stations.begin(), model.stations.end(), is);
}
bool anyLeg(const CavernModel& model, const std::function<bool(const ModelLeg&)>& is) {
  return std::any_of(model.legs.begin(), model.legs.end(), is);
}

// The four legs from 0 back to 0 miss by 1 m: 10 m north against 11 m south, while the east and
// west legs cancel in plan and in height. That misclosure gives the traverse an error to report.
// The leg from 3 to 4 hangs off the loop, which makes five stations in all.
const std::string kLoop = R"(*title "Loop, fixed"
*cs UTM30N
*cs out UTM30N
*begin cave
*entrance a.0
*fix a.0 500000 6000000 100
*begin a
*date 2021.06.01
*data normal from to tape compass clino
0 1 10 0 0
1 2 10 90 -10
2 3 11 180 0
3 0 10 270 10
3 4 5 200 0
*end a
*end cave
)";

// Survey names longer than a label's short form, and one longer than 255 bytes.
std::string longNames() {
  // This name has 37 bytes. It holds the fixed station, so the other survey gets its position
  // through the *equate at the end.
  const std::string deep = "a_survey_name_well_past_fifteen_bytes";
  const std::string longest(300, 'x');
  // Station 3 of the first survey and station 0 of the second become one point. Without that link
  // the second survey would hang on nothing fixed, and cavern could not place it.
  return "*begin top\n*begin " + deep + "\n*fix 1 0 0 0\n*data normal from to tape compass " +
         "clino\n1 2 10 0 0\n2 3 10 90 0\n*end " + deep + "\n*begin " + longest +
         "\n*data normal from to tape compass clino\n0 1 3 0 0\n*end " + longest + "\n*equate " +
         deep + ".3 " + longest + ".0\n*end top\n";
}

std::vector<Case> cases() {
  // Each condition names something that cavern must have put into the file. In the case of dates
  // and styles it is five legs: 1 to 2, 2 to 3, 3 to 4, 4 to 5 and the nosurvey leg from 5 back to
  // 1. The passage lines add none.
  return {
      {"a loop fixed in a coordinate system", kLoop, Then::Nothing,
       [](const CavernModel& m) {
         // UTM zone 30 north is EPSG:32630, so the name given in the survey comes back as a code.
         // The errors come from the loop's 1 m misclosure.
         return m.coordinateSystem == "EPSG:32630" && !m.traverseErrors.empty() &&
                anyStation(m, [](const ModelStation& s) { return s.has(kStationEntrance); });
       }},
      {"several fixes with errors, equates and exports",
       R"(*begin cave
*fix north.0 1000 2000 300 0.5 0.5 1
*fix south.0 1003 1975 296 0.5 0.5 1
*equate north.3 south.2
*equate north.3 east.0
*begin north
*export 0 3
*data normal from to tape compass clino
0 1 10 180 -5
1 2 10 180 -5
2 3 6 180 0
*end north
*begin south
*export 0 2
*data normal from to tape compass clino
0 1 5 0 0
1 2 5 0 0
*end south
*begin east
*export 0
*data normal from to tape compass clino
0 1 20 90 0
*end east
*end cave
)",
       Then::Nothing,
       [](const CavernModel& m) {
         // Equated stations keep their own names but share one position. Both fixes lead to this
         // point along legs running due north or south, so north puts it at easting 1000 and south
         // at 1003; the disagreement is what fills traverseErrors. The two fixed stations are
         // north.0 and south.0.
         const ModelStation* joined = m.station("cave.north.3");
         return joined != nullptr && m.station("cave.south.2") != nullptr &&
                m.station("cave.south.2")->at == joined->at && !m.traverseErrors.empty() &&
                std::count_if(m.stations.begin(), m.stations.end(),
                              [](const ModelStation& s) { return s.has(kStationFixed); }) == 2;
       }},
      {"odd names, anonymous stations and splays",
       R"(*begin cave
*fix e 0 0 0
*set names _-+%[]
*data normal from to tape compass clino
e [x] 10 0 0
[x] %y+ 10 90 0
%y+ - 3 10 0
- .. 2 30 0
%y+ ... 2 130 0
*flags splay
[x] s1 3 300 20
*end cave
)",
       Then::Nothing,
       [](const CavernModel& m) {
         // The brackets, percent and plus signs are legal in names here because of *set names.
         // Stations written as -, .. or ... have no name, which is why an empty one is looked for.
         return m.station("cave.[x]") != nullptr && m.station("cave.%y+") != nullptr &&
                anyStation(m, [](const ModelStation& s) { return s.name.empty(); }) &&
                anyLeg(m, [](const ModelLeg& l) { return l.has(kLegSplay); });
       }},
      {"surface and duplicate legs",
       R"(*begin cave
*entrance 0
*fix 0 0 0 0
*data normal from to tape compass clino
0 1 10 0 -20
1 2 10 90 -20
*flags duplicate
2 3 10 180 0
*flags not duplicate surface
0 9 30 45 0
9 3 20 200 0
*end cave
)",
       Then::Nothing,
       [](const CavernModel& m) {
         return anyLeg(m, [](const ModelLeg& l) { return l.has(kLegSurface); }) &&
                anyLeg(m, [](const ModelLeg& l) { return l.has(kLegDuplicate); }) &&
                anyStation(m, [](const ModelStation& s) {
                  // Stations 0 and 3 carry both flags: underground legs and the surface legs by
                  // way of 9 meet there. Station 9 is on the surface alone.
                  return s.has(kStationSurface) && s.has(kStationUnderground);
                });
       }},
      {"dates, passages and every style of data",
       R"(*begin cave
*fix d.1 0 0 0
*begin d
*export 1 4
*date 2020.03.04
*data diving from to tape compass fromdepth todepth
1 2 10 0 0 5
*date 2020.03.04-2020.03.09
*data cartesian from to northing easting altitude
2 3 1 2 3
*date 1999.01.01-2019.12.31
*data cylpolar from to tape compass fromdepth todepth
3 4 5 90 5 6
*end d
*data normal from to tape compass clino
d.4 5 10 0 0
*data nosurvey from to
5 d.1
*data passage station left right up down
d.1 1 2 3 4
d.4 1 - 3 4
5 1 2 3 4
*end cave
)",
       Then::Nothing, [](const CavernModel& m) { return m.legs.size() == 5; }},
      {"long survey names", longNames(), Then::Nothing,
       [](const CavernModel& m) {
         // The full name is 306 bytes: 4 for the prefix, 300 for the survey and 2 for the station.
         return m.station("top." + std::string(300, 'x') + ".1") != nullptr;
       }},
      {"an extended elevation by extend", kLoop, Then::Extend,
       [](const CavernModel& m) { return m.extendedElevation && m.stations.size() > 5; }},
      {"survexport's .3d",
       R"(*begin cave
*fix 0 10 20 30
*data normal from to tape compass clino
0 1 10 0 0
1 2 10 90 0
*end cave
)",
       Then::Survexport,
       [](const CavernModel& m) {
         // Both legs lie inside the survey cave, yet a leg without a survey name is required: this
         // is the trait of survexport's output that the case is about.
         return m.stations.size() == 3 &&
                anyLeg(m, [](const ModelLeg& l) { return l.survey.empty(); });
       }},
  };
}

}  // namespace

class Model3dTest : public QObject {
  Q_OBJECT

 private slots:
  void readsWhatDump3dPrints() {
    // A failing QVERIFY2 leaves the whole test function, so the cases after it do not run. Every
    // message therefore starts with the case's name.
    for (const Case& c : cases()) {
      const QString name = QLatin1String(c.name);
      const CavernOutput cavern = runCavernOnText(c.svx);
      QVERIFY2(cavern.ok(), qPrintable(name + ": " + cavern.problem + "\n" +
                                       cavern.said.join(QLatin1Char('\n'))));
      // From here on model is the path of the file under test. It is replaced when a tool has made
      // a new file, so that the reader and dump3d are given the same one.
      QString model = cavern.model;
      const QString then = QString::fromStdString((cavern.folder->path() / "then.3d").string());
      if (c.then == Then::Extend) {
        const ToolRun run = extendModel(cavern.model, then);
        QVERIFY2(run.ok(), qPrintable(name + ": " + run.problem));
        model = then;
      } else if (c.then == Then::Survexport) {
        const ToolRun run =
            runSurvexTool(QStringLiteral("survexport"), {QStringLiteral("--3d"), model, then},
                          QString::fromStdString(cavern.folder->path().string()));
        QVERIFY2(run.ok(), qPrintable(name + ": " + run.problem));
        model = then;
      }
      const ModelRead read = readModel(model);
      QVERIFY2(read.ok(), qPrintable(name + ": " + read.problem));
      // Checked before any comparison, since two models that both lack the feature would agree and
      // the case would pass without testing it.
      QVERIFY2(c.shows(read.model), qPrintable(name + ": the model lacks what the case is about"));
      // dump3d can print the legs in two layouts, and both must lead to the same model. The file
      // is read once and held against each.
      for (const bool legs : {false, true}) {
        const ModelDump dump = dumpModel(model, legs);
        QVERIFY2(dump.ok(), qPrintable(name + ": " + dump.problem));
        const QString difference = firstDifference(read.model, dump.model);
        QVERIFY2(difference.isEmpty(),
                 qPrintable(name + (legs ? " (--legs): " : ": ") + difference + "\n" +
                            QString::fromStdString(dump.text)));
      }
    }
  }

  void saysWhyAModelCannotBeRead() {
    const CavernOutput cavern = runCavernOnText(kLoop);
    QVERIFY2(cavern.ok(), qPrintable(cavern.problem));
    const QString cut = QString::fromStdString((cavern.folder->path() / "cut.3d").string());
    // The cut is made on a copy, so cavern's own file stays whole.
    QVERIFY(QFile::copy(cavern.model, cut));
    QFile file(cut);
    QVERIFY(file.resize(40));
    QCOMPARE(readModel(cut).problem,
             QStringLiteral("Could not read %1: byte 24: the file ends inside the title").arg(cut));
    // Nothing creates this path, so opening it has to fail, and the problem must name the file.
    const QString missing = cut + QStringLiteral(".gone");
    QVERIFY(readModel(missing).problem.contains(missing));
    QVERIFY(!readModel(missing).ok());
  }
};

// The guiless main sets up a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(Model3dTest)
#include "model3d_test.moc"
