#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Coordinate systems through PROJ: the forms Survex's *cs reads, conversions between a system and
// WGS84 latitude and longitude, and the grid convergence. Every figure comes from PROJ; nothing
// here computes a projection of its own.
namespace korbi {

// A coordinate system that cannot be read or used, or a point PROJ cannot convert: what() is one
// line giving the reason.
class CoordinateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// WGS84 degrees, north and east positive.
struct LatLong {
  double latitude = 0;
  double longitude = 0;
};

// A position in a projected system, in its units (metres for a cave's system).
struct GridPoint {
  double easting = 0;
  double northing = 0;
};

// A Universal Transverse Mercator zone, as the Compass project file names it.
struct UtmZone {
  int zone = 0;       // 1..60
  bool north = true;  // the hemisphere: false for a false northing of 10,000 km
  std::string datum;  // PROJ's name of the datum, e.g. "World Geodetic System 1984"
  friend bool operator==(const UtmZone&, const UtmZone&) = default;
};

// One coordinate system. Copies share one PROJ context behind a lock, so an object may be used
// from several threads at once; objects made apart from each other never share a context.
// Altitudes are carried unchanged by every conversion: they are metres above the datum of the
// system they are given in, as cavern treats them.
class CoordinateSystem {
 public:
  // Reads a system as Survex's *cs takes it, mapped to what PROJ reads:
  //   EPSG:NNNN, ESRI:NNNN               as they are
  //   UTM30N, UTM30S, UTM30 (north)     WGS84 UTM zones 1..60 (EPSG:326NN, EPSG:327NN)
  //   OSGB:SD                           a 100 km square of the British National Grid
  //   S-MERC, EUR79Z30, IJTSK, IJTSK03  web Mercator, UTM 30 on ED79, the Krovak grids
  //   JTSK, JTSK03, LONG-LAT            Krovak south-west and WGS84 longitude/latitude (input only)
  //   CUSTOM "+proj=...", or "+proj=..." a PROJ string
  // Keywords ignore case. Anything else, or a definition PROJ does not know, is a
  // CoordinateError naming the text and PROJ's reason.
  static CoordinateSystem fromSurvex(std::string_view text);

  // The system as cavern's *cs and *cs out read it: "UTM30N", "EPSG:27700", "OSGB:SD",
  // "CUSTOM \"+proj=utm +zone=30 +datum=WGS84\"".
  const std::string& survexName() const;
  // What PROJ was given: "EPSG:32630", "+proj=tmerc +lat_0=49 ...".
  const std::string& projDefinition() const;
  // PROJ's name of the system, e.g. "WGS 84 / UTM zone 30N" ("unknown" for most PROJ strings).
  const std::string& description() const;

  // Why a cave's positions cannot be held in this system, nullopt when they can: cavern works in
  // metres east, north and up, so the system must be projected, with metre axes.
  std::optional<std::string> caveSystemProblem() const;

  // WGS84 latitude and longitude into the system, and back. Throws CoordinateError for a point
  // PROJ cannot convert (outside the projection's domain, not finite).
  GridPoint fromLatLong(LatLong point) const;
  LatLong toLatLong(GridPoint point) const;
  // The same for many points under one lock.
  std::vector<GridPoint> fromLatLong(std::span<const LatLong> points) const;
  std::vector<LatLong> toLatLong(std::span<const GridPoint> points) const;

  // The grid convergence at a point of the system, in degrees: the angle from true north
  // clockwise to grid north (positive east of a UTM zone's central meridian in the northern
  // hemisphere), as Survex takes it off a bearing. Throws CoordinateError where it is undefined
  // (a geographic system) or PROJ cannot compute it.
  double gridConvergence(GridPoint point) const;

  // The zone, hemisphere and datum when the system is a UTM zone (by its EPSG code or a
  // transverse Mercator with UTM's parameters), else nullopt.
  std::optional<UtmZone> utmZone() const;

  friend bool operator==(const CoordinateSystem& a, const CoordinateSystem& b) {
    return a.projDefinition() == b.projDefinition();
  }

 private:
  struct Impl;
  explicit CoordinateSystem(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace korbi
