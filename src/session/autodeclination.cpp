#include "session/autodeclination.h"

#include <cmath>
#include <map>
#include <numbers>

namespace korbi {
namespace {

// Long enough that the .3d's centimetres give the bearing to a ten-thousandth of a degree.
constexpr double kLegLength = 10000;

QString number(double value) { return QString::number(value, 'f', 3); }

std::string survey(const CoordinateSystem& local, double altitude,
                   const std::vector<QDate>& dates) {
  const QString at = QStringLiteral("0 0 ") + number(altitude);
  const QString cs = QString::fromStdString(local.survexName());
  QString text = QStringLiteral("*cs %1\n*cs out %1\n*declination auto %2\n").arg(cs, at);
  for (std::size_t i = 0; i < dates.size(); ++i) {
    text += QStringLiteral(
                "*begin d%1\n*date %2\n*fix 0 %3\n*data normal from to tape compass clino\n"
                "0 1 %4 0 0\n*end d%1\n")
                .arg(i)
                .arg(dates[i].toString(QStringLiteral("yyyy.MM.dd")), at, number(kLegLength));
  }
  return text.toStdString();
}

}  // namespace

AutoDeclinations autoDeclinations(const CoordinateSystem& system, GridPoint place, double altitude,
                                  const std::vector<QDate>& dates,
                                  std::chrono::milliseconds timeout) {
  AutoDeclinations out;
  if (dates.empty()) return out;
  if (const std::optional<std::string> problem = system.caveSystemProblem()) {
    out.problem =
        QStringLiteral("No declination in %1: %2")
            .arg(QString::fromStdString(system.survexName()), QString::fromStdString(*problem));
    return out;
  }
  if (!std::isfinite(place.easting) || !std::isfinite(place.northing) || !std::isfinite(altitude)) {
    out.problem = QStringLiteral("No declination at a place that is not a number");
    return out;
  }
  std::map<QDate, std::size_t> surveyOf;
  std::vector<QDate> distinct;
  for (const QDate& date : dates) {
    // Survex's dates run from year 1 (four digits in a *date).
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
      out.problem =
          QStringLiteral("No declination for a date that is not a day of years 1 to 9999");
      return out;
    }
    if (surveyOf.try_emplace(date, distinct.size()).second) distinct.push_back(date);
  }
  // cavern measures in a transverse Mercator centred on the place, where grid north is true
  // north, so the bearing it gives the leg is the magnetic declination alone; the cave's own
  // system then takes off its grid convergence as PROJ gives it. (cavern 1.4.4 on PROJ 9.1
  // takes off a convergence 90 degrees wrong in a system whose northing comes first, such as
  // New Zealand's EPSG:2193, so its own figure in the cave's system cannot be used as it is.)
  double convergence = 0;
  std::optional<CoordinateSystem> local;
  try {
    convergence = system.gridConvergence(place);
    const LatLong at = system.toLatLong(place);
    local = CoordinateSystem::fromSurvex(
        QStringLiteral("+proj=tmerc +lat_0=%1 +lon_0=%2 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +units=m "
                       "+no_defs")
            .arg(at.latitude, 0, 'f', 9)
            .arg(at.longitude, 0, 'f', 9)
            .toStdString());
  } catch (const CoordinateError& error) {
    out.problem = QString::fromStdString(error.what());
    return out;
  }

  const CavernOutput cavern = runCavernOnText(survey(*local, altitude, distinct), timeout);
  out.said = cavern.said;
  if (!cavern.ok()) {
    out.problem = QStringLiteral("No declination from cavern: %1").arg(cavern.problem);
    return out;
  }
  const ModelRead read = readModel(cavern.model);
  if (!read.ok()) {
    out.problem = QStringLiteral("No declination from cavern: %1").arg(read.problem);
    return out;
  }
  std::vector<double> magnetic(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const std::string prefix = "d" + std::to_string(i) + ".";
    const ModelStation* from = read.model.station(prefix + "0");
    const ModelStation* to = read.model.station(prefix + "1");
    if (from == nullptr || to == nullptr) {
      out.problem = QStringLiteral("No declination from cavern: its model lacks the leg of %1")
                        .arg(distinct[i].toString(Qt::ISODate));
      return out;
    }
    magnetic[i] = std::atan2(to->at.x - from->at.x, to->at.y - from->at.y) * 180 / std::numbers::pi;
  }
  for (const QDate& date : dates) {
    const double declination = magnetic[surveyOf.at(date)];
    out.values.push_back({date, declination - convergence, declination, convergence});
  }
  return out;
}

}  // namespace korbi
