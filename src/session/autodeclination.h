#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

#include "geometry/coordinates.h"
#include "session/survextools.h"

// The declination Survex's `*declination auto` applies for a date and a place, obtained from
// cavern itself: one cavern run on a small survey with, for each date, a fixed station at the
// place and one leg of compass 0 from it, in a transverse Mercator centred on the place, where
// the grid bearing cavern gives that leg is the magnetic declination (IGRF) of that date; the
// cave's system then takes off its grid convergence at the place, as cavern does.
namespace korbi {

struct AutoDeclination {
  QDate date;
  // The rotation cavern gives a compass bearing, in degrees clockwise: the magnetic declination
  // less the grid convergence. An explicit `*declination` of this figure places the legs as
  // `*declination auto` does, to a thousandth of a degree, in every system whose easting comes
  // first (cavern 1.4.4 on PROJ 9.1 turns the others by a wrong convergence, 90 degrees off).
  double applied = 0;
  // The magnetic declination alone (IGRF, east positive) and the grid convergence at the place
  // (PROJ's, the angle from true north clockwise to grid north), so applied = magnetic -
  // gridConvergence.
  double magnetic = 0;
  double gridConvergence = 0;
};

struct AutoDeclinations {
  QString problem;                      // "" when every date has its value
  QStringList said;                     // cavern's warnings and errors, e.g. a date in the future
  std::vector<AutoDeclination> values;  // one per date asked for, in that order
  bool ok() const { return problem.isEmpty(); }
};

// The declinations at `place` (easting, northing in `system`, altitude in metres) for each of
// `dates`. The system must be able to hold a cave (CoordinateSystem::caveSystemProblem); dates
// repeated are computed once. No dates need no cavern run.
AutoDeclinations autoDeclinations(const CoordinateSystem& system, GridPoint place, double altitude,
                                  const std::vector<QDate>& dates,
                                  std::chrono::milliseconds timeout = kSurvexTimeout);

}  // namespace korbi
