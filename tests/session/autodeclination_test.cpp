// The declination of `*declination auto` for a date and a place, as cavern applies it.
#include "session/autodeclination.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <vector>

#include "geometry/coordinates.h"

using namespace korbi;

namespace {

// `system` is a name that CoordinateSystem::fromSurvex takes. `at` is latitude then longitude in
// degrees, with south and west negative.
struct Place {
  const char* name;
  const char* system;
  LatLong at;
};

// Off the zones' central meridians, so that each has a grid convergence of its own.
const Place kPlaces[] = {
    {"England", "UTM30N", {54.15, -2.4}},
    {"Alps", "UTM32N", {47.55, 13.8}},
    {"Mexico", "UTM14N", {18.1, -96.2}},
    {"New Zealand", "UTM59S", {-41.2, 172.2}},
};

// The dates must differ, because the log test finds a value by its date. They must also keep the
// oldest first and the newest last, since the check that the field has moved compares only the
// front and back values. legsUnder pairs each date with the declination at the same index.
const std::vector<QDate> kDates = {QDate(1988, 7, 14), QDate(2001, 2, 3), QDate(2012, 11, 30),
                                   QDate(2024, 4, 1)};

// Fixed notation keeps a northing in the millions out of exponent form. The *fix and the
// *declination auto are both written through here, so they name the same point to the last digit.
QString coordinates(GridPoint at, double altitude) {
  return QStringLiteral("%1 %2 %3")
      .arg(at.easting, 0, 'f', 3)
      .arg(at.northing, 0, 'f', 3)
      .arg(altitude, 0, 'f', 3);
}

// One survey per date of five legs of different bearings and slopes from a station fixed at the
// place, under `declination` ("auto E N Z", or one figure per date).
std::string legsUnder(const CoordinateSystem& system, GridPoint at,
                      const std::vector<QString>& declinations) {
  // Input and output use one system, so the stations come back in the grid in which the place was
  // given and no reprojection enters the comparison.
  const QString name = QString::fromStdString(system.survexName());
  QString text = QStringLiteral("*cs %1\n*cs out %1\n").arg(name);
  for (std::size_t i = 0; i < kDates.size(); ++i) {
    // The first arg fills both %1, then the three-string arg fills %2 to %4 in one pass. For i = 0
    // this gives survey s0 dated 1988.07.14 with stations 0 to 5: six stations on five legs, 495.5
    // m of tape in all. A survey of its own for each date keeps the station names apart.
    text += QStringLiteral(
                "*begin s%1\n*date %2\n*declination %3\n*fix 0 %4\n"
                "*data normal from to tape compass clino\n"
                "0 1 120 10 5\n1 2 95.5 100 -20\n2 3 140 200 0\n3 4 80 300 30\n4 5 60 355 -5\n"
                "*end s%1\n")
                .arg(i)
                .arg(kDates[i].toString(QStringLiteral("yyyy.MM.dd")), declinations[i],
                     coordinates(at, 250));
  }
  return text.toStdString();
}

}  // namespace

class AutoDeclinationTest : public QObject {
  Q_OBJECT

 private slots:
  // The figure placed as an explicit *declination puts every station where *declination auto
  // does, to the centimetre over 500 m of legs.
  void theFigureMovesLegsAsAutoDoes() {
    for (const Place& place : kPlaces) {
      const CoordinateSystem system = CoordinateSystem::fromSurvex(place.system);
      const GridPoint at = system.fromLatLong(place.at);
      const AutoDeclinations found = autoDeclinations(system, at, 250, kDates);
      QVERIFY2(found.ok(), qPrintable(found.problem));
      // Checked before the loop below, which indexes the values by the position of their date.
      QCOMPARE(found.values.size(), kDates.size());

      std::vector<QString> automatic;
      std::vector<QString> explicitFigures;
      for (std::size_t i = 0; i < kDates.size(); ++i) {
        const AutoDeclination& value = found.values[i];
        QCOMPARE(value.date, kDates[i]);
        QCOMPARE(value.gridConvergence, system.gridConvergence(at));
        // The convergence is subtracted with its sign: a magnetic 2.0 with a convergence of -0.5
        // would apply 2.5. The tolerance leaves room for rounding only.
        QVERIFY(std::abs(value.applied - (value.magnetic - value.gridConvergence)) < 1e-12);
        automatic.push_back(QStringLiteral("auto ") + coordinates(at, 250));
        // Six decimals are ample: half a millionth of a degree over 500 m shifts a station by less
        // than a hundredth of a millimetre.
        explicitFigures.push_back(QString::number(value.applied, 'f', 6) +
                                  QStringLiteral(" degrees"));
      }
      const CavernOutput byAuto = runCavernOnText(legsUnder(system, at, automatic));
      const CavernOutput byFigure = runCavernOnText(legsUnder(system, at, explicitFigures));
      QVERIFY2(byAuto.ok() && byFigure.ok(), qPrintable(byAuto.problem + byFigure.problem));
      const ModelDump autoDump = dumpModel(byAuto.model);
      const ModelDump figureDump = dumpModel(byFigure.model);
      QVERIFY2(autoDump.ok() && figureDump.ok(), qPrintable(autoDump.problem + figureDump.problem));
      // Four dates of six stations make 24. Without this count, an empty model would pass the loop
      // below without comparing anything.
      QCOMPARE(autoDump.model.stations.size(), kDates.size() * 6);
      for (const ModelStation& station : autoDump.model.stations) {
        // Both texts name their stations alike, so they are paired by name and not by their order
        // in the model.
        const ModelStation* other = figureDump.model.station(station.name);
        QVERIFY(other != nullptr);
        // The extra millimetre lets a difference of exactly one centimetre pass despite
        // floating-point error. One centimetre in both x and y is 0.0141 and fails.
        QVERIFY2(std::hypot(station.at.x - other->at.x, station.at.y - other->at.y) <= 0.011,
                 qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(place.name),
                                                         QString::fromStdString(station.name))));
        // A declination turns legs about the vertical, so it must leave the heights alone.
        QCOMPARE(station.at.z, other->at.z);
      }
      // Decades apart, the magnetic declination has moved.
      QVERIFY2(std::abs(found.values.front().magnetic - found.values.back().magnetic) > 0.3,
               place.name);
    }
  }

  // cavern's log gives each *declination auto's declination and the convergence to a tenth of a
  // degree.
  void agreesWithCavernsOwnLog() {
    // The captures are the declination, the date and the convergence. Both angles may be negative,
    // as west and south of the equator bring either sign.
    static const QRegularExpression logLine(
        QStringLiteral("Declination: (-?[0-9.]+)\u00b0 @ ([0-9-]+), grid convergence: "
                       "(-?[0-9.]+)\u00b0"));
    for (const Place& place : kPlaces) {
      const CoordinateSystem system = CoordinateSystem::fromSurvex(place.system);
      const GridPoint at = system.fromLatLong(place.at);
      const AutoDeclinations found = autoDeclinations(system, at, 250, kDates);
      QVERIFY2(found.ok(), qPrintable(found.problem));
      std::vector<QString> automatic(kDates.size(), QStringLiteral("auto ") + coordinates(at, 250));
      const CavernOutput cavern = runCavernOnText(legsUnder(system, at, automatic));
      int lines = 0;
      for (const QRegularExpressionMatch& match : logLine.globalMatch(cavern.run.said())) {
        ++lines;
        // The survey text writes dates with dots, the log with hyphens. A date that fails to parse
        // is invalid, matches no value and fails the check below.
        const QDate date = QDate::fromString(match.captured(2), Qt::ISODate);
        const auto value = std::find_if(found.values.begin(), found.values.end(),
                                        [&](const AutoDeclination& v) { return v.date == date; });
        QVERIFY2(value != found.values.end(), qPrintable(match.captured(2)));
        // Rounding to a tenth can be off by 0.05, as when 2.449 is printed as 2.4 and differs by
        // 0.049. The last thousandth covers a value on the boundary.
        QVERIFY2(
            std::abs(match.captured(1).toDouble() - value->magnetic) <= 0.051,
            qPrintable(QStringLiteral("%1 %2: cavern %3, here %4")
                           .arg(QLatin1String(place.name), match.captured(2), match.captured(1))
                           .arg(value->magnetic)));
        QVERIFY(std::abs(match.captured(3).toDouble() - value->gridConvergence) <= 0.051);
      }
      // If the pattern stopped matching cavern's wording, the loop would check nothing; this count
      // makes that a failure.
      QCOMPARE(lines, int(kDates.size()));
    }
  }

  // In a system with its northing first cavern takes off a convergence 90 degrees wrong, so the
  // figure there is the same magnetic declination less PROJ's convergence in that system.
  void aNorthingFirstSystemTakesOffItsOwnConvergence() {
    const LatLong nelson{-41.2, 172.2};
    const CoordinateSystem nztm = CoordinateSystem::fromSurvex("EPSG:2193");
    const CoordinateSystem utm = CoordinateSystem::fromSurvex("UTM59S");
    const AutoDeclinations inNztm = autoDeclinations(nztm, nztm.fromLatLong(nelson), 250, kDates);
    const AutoDeclinations inUtm = autoDeclinations(utm, utm.fromLatLong(nelson), 250, kDates);
    QVERIFY2(inNztm.ok() && inUtm.ok(), qPrintable(inNztm.problem + inUtm.problem));
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      // The field belongs to the place and not to the grid, so both systems must give the same
      // magnetic figure.
      QVERIFY(std::abs(inNztm.values[i].magnetic - inUtm.values[i].magnetic) < 1e-3);
      // New Zealand's grid is centred on 173 degrees east, zone 59 on 171.
      QVERIFY(inNztm.values[i].gridConvergence > 0.4 && inNztm.values[i].gridConvergence < 0.6);
      // Convergence is roughly the degrees east of the central meridian times the sine of the
      // latitude: here 1.2 times -0.659, about -0.79, and in the other grid -0.8 times -0.659,
      // about 0.53.
      QVERIFY(inUtm.values[i].gridConvergence < -0.6 && inUtm.values[i].gridConvergence > -0.8);
      QVERIFY(std::abs(inNztm.values[i].applied -
                       (inNztm.values[i].magnetic -
                        nztm.gridConvergence(nztm.fromLatLong(nelson)))) < 1e-12);
    }
  }

  void repeatedDatesAndTheirOrderAreKept() {
    const CoordinateSystem system = CoordinateSystem::fromSurvex("UTM30N");
    const GridPoint at = system.fromLatLong(kPlaces[0].at);
    // Out of order and with a repeat, so sorting or merging the dates would show in the checks
    // below.
    const std::vector<QDate> dates = {QDate(2010, 1, 1), QDate(1990, 1, 1), QDate(2010, 1, 1)};
    const AutoDeclinations found = autoDeclinations(system, at, 0, dates);
    QVERIFY2(found.ok(), qPrintable(found.problem));
    QCOMPARE(found.values.size(), std::size_t(3));
    QCOMPARE(found.values[0].date, dates[0]);
    QCOMPARE(found.values[1].date, dates[1]);
    QCOMPARE(found.values[0].applied, found.values[2].applied);
    // Shows that the equality above does not come from one figure being given for every date.
    QVERIFY(found.values[0].applied != found.values[1].applied);
    // A date past the end of the field's model is cavern's to warn about.
    const AutoDeclinations future =
        autoDeclinations(system, at, 0, {QDate::currentDate().addYears(3)});
    QVERIFY2(future.ok(), qPrintable(future.problem));
    QVERIFY(future.said.join(QLatin1Char('\n')).contains(QLatin1String("future")));
  }

  void refusesWhatHasNoDeclination() {
    const CoordinateSystem utm = CoordinateSystem::fromSurvex("UTM30N");
    // No dates is a valid request with an empty answer, not a refusal.
    QVERIFY(autoDeclinations(utm, {500000, 6000000}, 0, {}).ok());
    QVERIFY(autoDeclinations(utm, {500000, 6000000}, 0, {}).values.empty());
    const struct {
      CoordinateSystem system;
      GridPoint at;
      double altitude;
      QDate date;
      const char* problem;
    } refused[] = {
        {CoordinateSystem::fromSurvex("LONG-LAT"),
         {-3, 54},
         0,
         QDate(2000, 1, 1),
         "No declination in LONG-LAT: cavern works in metres"},
        {utm, {500000, 6000000}, 0, QDate(), "No declination for a date that is not a day"},
        {utm, {NAN, 6000000}, 0, QDate(2000, 1, 1), "No declination at a place that is not"},
    };
    for (const auto& [system, at, altitude, date, problem] : refused) {
      const AutoDeclinations found = autoDeclinations(system, at, altitude, {date});
      // Only the start is compared, so the message may go on to name the particulars.
      QVERIFY2(found.problem.startsWith(QLatin1String(problem)), qPrintable(found.problem));
      QVERIFY(found.values.empty());
    }
    const QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // With only an empty folder on the PATH, no cavern can be found.
    qputenv("PATH", empty.path().toUtf8());
    const AutoDeclinations missing =
        autoDeclinations(utm, {500000, 6000000}, 0, {QDate(2000, 1, 1)});
    // Put back before the check, because a failing QCOMPARE returns at once and would leave the
    // changed PATH to whatever runs next in this process.
    qputenv("PATH", path);
    QCOMPARE(
        missing.problem,
        QStringLiteral(
            "No declination from cavern: Survex's cavern is not installed (apt install survex)"));
  }
};

QTEST_GUILESS_MAIN(AutoDeclinationTest)
#include "autodeclination_test.moc"
