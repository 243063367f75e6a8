/*
 * Turns the text of a Survex coordinate system into PROJ objects, then converts points and
 * computes the grid convergence with them. The text is first mapped to a spelling for cavern and a
 * definition for PROJ; from the definition are built the normalised system, its conversion from
 * WGS84 and, for a projected system, the two objects the convergence needs. The answers that do
 * not depend on a point are worked out at that time and kept. Copies share one Impl, so each
 * conversion takes its lock before touching the PROJ context.
 */
#include "geometry/coordinates.h"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>

namespace korbi {
namespace {

// The 100 km squares of the British National Grid: the first letter picks a 500 km square
// (S at the false origin), the second one of its 25 squares, A at the north-west corner, I left
// out. Survex's OSGB:XY is the national grid shifted so that the square's south-west corner is 0.
constexpr std::string_view kGridLetters = "ABCDEFGHJKLMNOPQRSTUVWXYZ";

// Offset of a square's south-west corner from the false origin of the national grid.
struct SquareOrigin {
  int east;   // km
  int north;  // km
};

std::optional<SquareOrigin> osgbSquare(char first, char second) {
  SquareOrigin origin{};
  switch (first) {
    case 'H':
      origin = {0, 1000};
      break;
    case 'N':
      origin = {0, 500};
      break;
    case 'O':
      origin = {500, 500};
      break;
    case 'S':
      origin = {0, 0};
      break;
    case 'T':
      origin = {500, 0};
      break;
    default:
      return std::nullopt;
  }
  const std::size_t index = kGridLetters.find(second);
  if (index == std::string_view::npos) return std::nullopt;
  origin.east += static_cast<int>(index % 5) * 100;
  // The letters run from the north row down, so the row is counted back from 4: A to E lie at 400
  // km, V to Z at 0.
  origin.north += (4 - static_cast<int>(index / 5)) * 100;
  return origin;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for a negative char, hence the cast through unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole positive decimal number, all of `text`.
std::optional<int> positiveNumber(std::string_view text) {
  int value = 0;
  // from_chars takes no leading blank or plus sign, and reports a number too large for int as an
  // error. The test of `end` refuses trailing text such as "30X".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// The same system in two spellings: the one cavern reads and the one PROJ is given.
struct Mapping {
  std::string survexName;
  std::string definition;
};

// Matches on the upper-case `key` but takes PROJ strings from `text`, since their case must be
// kept. Both have the same length, so an offset found in one holds in the other. Blanks at the
// ends are dropped first.
Mapping mapSurvexName(std::string_view given) {
  const std::string_view text = trimmed(given);
  const std::string key = upper(text);
  // Throws every time; the Mapping return type just lets the last line of the function be a return
  // statement.
  const auto refuse = [&](const std::string& why) -> Mapping {
    throw CoordinateError("coordinate system \"" + std::string(text) + "\": " + why);
  };
  if (text.empty()) refuse("no coordinate system given");
  if (text.front() == '+') return {"CUSTOM \"" + std::string(text) + "\"", std::string(text)};
  // The character after the keyword must be a blank, so that a longer word starting with CUSTOM is
  // not taken for it.
  if (key.starts_with("CUSTOM") && (key.size() == 6 || key[6] == ' ' || key[6] == '\t')) {
    std::string_view rest = trimmed(text.substr(6));
    // The size test keeps a single quote from counting as both the opening and the closing one; it
    // stays in `rest` and is refused below.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
      rest = trimmed(rest.substr(1, rest.size() - 2));
    if (rest.empty()) refuse("CUSTOM needs a PROJ string");
    // The name written for cavern puts the string between double quotes, so one inside would end
    // it early.
    if (rest.find('"') != std::string_view::npos) refuse("a PROJ string holds no double quote");
    return {"CUSTOM \"" + std::string(rest) + "\"", std::string(rest)};
  }
  for (const std::string_view authority : {"EPSG:", "ESRI:"}) {
    if (!key.starts_with(authority)) continue;
    // Both prefixes are five characters long. The name is rebuilt from the number, so
    // "epsg:032630" becomes "EPSG:32630".
    const std::optional<int> code = positiveNumber(std::string_view(key).substr(5));
    if (!code) refuse(std::string(authority) + " needs a positive whole number");
    const std::string name = std::string(authority) + std::to_string(*code);
    return {name, name};
  }
  if (key.starts_with("UTM")) {
    std::string_view zoneText = std::string_view(key).substr(3);
    // Without a letter the zone is a northern one, so "UTM30" and "UTM30N" give the same Mapping.
    bool north = true;
    if (!zoneText.empty() && (zoneText.back() == 'N' || zoneText.back() == 'S')) {
      north = zoneText.back() == 'N';
      zoneText.remove_suffix(1);
    }
    const std::optional<int> zone = positiveNumber(zoneText);
    if (!zone || *zone > 60) refuse("a UTM zone is 1 to 60, then N or S (UTM30N)");
    // Zone 30 gives EPSG:32630 in the north and EPSG:32730 in the south.
    const std::string zoneName = std::to_string(*zone);
    return {"UTM" + zoneName + (north ? "N" : "S"),
            "EPSG:" + std::to_string((north ? 32600 : 32700) + *zone)};
  }
  // For OSGB:SD, at 300 km east and 400 km north, x_0 becomes 400000 - 300000 = 100000 and y_0
  // becomes -100000 - 400000 = -500000. The length is tested before the two letters are read.
  if (key.starts_with("OSGB:")) {
    const std::optional<SquareOrigin> square =
        key.size() == 7 ? osgbSquare(key[5], key[6]) : std::nullopt;
    if (!square) refuse("OSGB: takes a 100 km square of the National Grid, such as OSGB:SD");
    // The national grid (EPSG:27700: false origin 400 km west and 100 km north of the true
    // origin) with its false origin moved to the square's corner.
    return {key, "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=" +
                     std::to_string(400000 - square->east * 1000) +
                     " +y_0=" + std::to_string(-100000 - square->north * 1000) +
                     " +ellps=airy +datum=OSGB36 +units=m +no_defs"};
  }
  if (key == "S-MERC") return {key, "EPSG:3857"};
  if (key == "LONG-LAT") return {key, "EPSG:4326"};
  if (key == "EUR79Z30")
    return {key, "+proj=utm +zone=30 +ellps=intl +towgs84=-86,-98,-119,0,0,0,0 +no_defs"};
  constexpr std::string_view kJtsk =
      "+proj=krovak +ellps=bessel +towgs84=570.8285,85.6769,462.842,4.9984,1.5867,5.2611,3.5623";
  constexpr std::string_view kJtsk03 =
      "+proj=krovak +ellps=bessel +towgs84=485.021,169.465,483.839,7.786342,4.397554,4.102655,0";
  if (key == "IJTSK") return {key, std::string(kJtsk) + " +no_defs"};
  if (key == "IJTSK03") return {key, std::string(kJtsk03) + " +no_defs"};
  // +czech makes PROJ reverse the signs of the coordinates; otherwise these two are the systems of
  // the IJTSK names above.
  if (key == "JTSK") return {key, std::string(kJtsk) + " +czech +no_defs"};
  if (key == "JTSK03") return {key, std::string(kJtsk03) + " +czech +no_defs"};
  // Refused with its own message, because the general one below would not tell the user that the
  // axis order is the trouble.
  if (key == "LAT-LONG") refuse("Survex reads longitude before latitude: use LONG-LAT");
  return refuse(
      "not a form Survex's *cs reads (EPSG:NNNN, ESRI:NNNN, UTM30N, OSGB:SD, S-MERC, "
      "LONG-LAT, CUSTOM \"+proj=...\")");
}

struct PjDeleter {
  void operator()(PJ* pj) const { proj_destroy(pj); }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

bool isMetre(const char* unit) {
  return unit != nullptr && (std::string_view(unit) == "metre" || std::string_view(unit) == "m");
}

}  // namespace

// What the copies of a CoordinateSystem share. fromSurvex fills it before anyone else can see it;
// after that the strings and the optionals are just read, while the context and the PJ objects
// change their error state in use and need `mutex`. The methods do not lock, so their caller must
// hold the lock once the object is shared.
struct CoordinateSystem::Impl {
  std::string survexName;
  std::string definition;
  std::string description;
  std::optional<std::string> caveProblem;
  std::optional<UtmZone> utm;

  std::mutex mutex;
  PJ_CONTEXT* context = nullptr;
  PjPtr crs;           // the system, normalised to east/north (longitude/latitude) order
  PjPtr fromWgs84;     // (longitude, latitude) in WGS84 degrees to the system
  PjPtr toGeographic;  // the system to its own geographic system, (longitude, latitude) degrees
  PjPtr plane;         // the projected system alone
  PjPtr projection;    // its map projection, for its factors
  bool projected = false;

  // The PJ objects belong to the context and must go before it. Members are destroyed after this
  // body has run, too late for that, so they are reset by hand here. The context is null when PROJ
  // could not start.
  ~Impl() {
    fromWgs84.reset();
    toGeographic.reset();
    plane.reset();
    projection.reset();
    crs.reset();
    if (context != nullptr) proj_context_destroy(context);
  }

  // Reads the context's last error, so it must be called straight after the failure, before
  // another PROJ call replaces it.
  std::string reason() const {
    const int error = proj_context_errno(context);
    const char* text = error != 0 ? proj_context_errno_string(context, error) : nullptr;
    return text != nullptr ? text : "PROJ does not know it";
  }

  // The plane system itself: the horizontal part of a compound system (a projected system with
  // heights), without the datum shift a PROJ string's +towgs84 binds to it.
  PjPtr horizontal() const {
    PjPtr plane(proj_clone(context, crs.get()));
    // Takes off one layer a turn: a compound system whose horizontal part is bound needs two.
    // reset gets its new object from PROJ before it destroys the old one, so reading `plane` in
    // its argument is sound. A null from PROJ ends the loop and is returned.
    for (int depth = 0; plane && depth < 4; ++depth) {
      const PJ_TYPE type = proj_get_type(plane.get());
      if (type == PJ_TYPE_COMPOUND_CRS)
        plane.reset(proj_crs_get_sub_crs(context, plane.get(), 0));
      else if (type == PJ_TYPE_BOUND_CRS)
        plane.reset(proj_get_source_crs(context, plane.get()));
      else
        break;
    }
    return plane;
  }

  // Gives the first thing that stands in the way, or nullopt. The kind of system is tested first,
  // as the axes of a geographic one would give a less helpful reason.
  std::optional<std::string> findCaveProblem(PJ* plane) const {
    if (plane == nullptr || proj_get_type(plane) != PJ_TYPE_PROJECTED_CRS)
      return "cavern works in metres east and north: choose a projected system (a UTM zone, a "
             "national grid), not longitude and latitude";
    const PjPtr axes(proj_crs_get_coordinate_system(context, plane));
    if (!axes || proj_cs_get_axis_count(context, axes.get()) < 2)
      return "PROJ gives no axes for it";
    // The system was normalised to east first, so axis 0 must point east and axis 1 north. One
    // whose axes point west or south is still refused here.
    for (int axis = 0; axis < 2; ++axis) {
      const char* unit = nullptr;
      const char* direction = nullptr;
      proj_cs_get_axis_info(context, axes.get(), axis, nullptr, nullptr, &direction, nullptr, &unit,
                            nullptr, nullptr);
      if (!isMetre(unit))
        return std::string("its axes are in ") + (unit != nullptr ? unit : "unknown units") +
               "; cavern works in metres";
      const std::string_view wanted = axis == 0 ? "east" : "north";
      if (direction == nullptr || std::string_view(direction) != wanted)
        return "its axes do not point east and north";
    }
    return std::nullopt;
  }

  // Recognises a zone by the numbers of its projection and not by its name, so a PROJ string with
  // UTM's parameters counts as well as an EPSG code. A parameter that is absent gives nullopt.
  std::optional<UtmZone> findUtmZone(PJ* plane) const {
    if (plane == nullptr || proj_get_type(plane) != PJ_TYPE_PROJECTED_CRS) return std::nullopt;
    const PjPtr conversion(proj_crs_get_coordoperation(context, plane));
    if (!conversion) return std::nullopt;
    const char* methodCode = nullptr;
    proj_coordoperation_get_method_info(context, conversion.get(), nullptr, nullptr, &methodCode);
    // EPSG's method 9807 is the transverse Mercator.
    if (methodCode == nullptr || std::string_view(methodCode) != "9807") return std::nullopt;
    // Looks a parameter up by its EPSG code and scales it to SI units, so angles come out in
    // radians and lengths in metres whatever unit the definition uses.
    const auto parameter = [&](const char* epsgCode) -> std::optional<double> {
      const int count = proj_coordoperation_get_param_count(context, conversion.get());
      for (int index = 0; index < count; ++index) {
        const char* code = nullptr;
        double value = 0;
        double toSi = 0;
        if (proj_coordoperation_get_param(context, conversion.get(), index, nullptr, nullptr, &code,
                                          &value, nullptr, &toSi, nullptr, nullptr, nullptr,
                                          nullptr) &&
            code != nullptr && std::string_view(code) == epsgCode)
          return value * toSi;
      }
      return std::nullopt;
    };
    // Latitude and longitude of the natural origin (radians), scale, false easting and northing.
    const std::optional<double> latitude = parameter("8801");
    const std::optional<double> longitude = parameter("8802");
    const std::optional<double> scale = parameter("8805");
    const std::optional<double> falseEasting = parameter("8806");
    const std::optional<double> falseNorthing = parameter("8807");
    if (!latitude || !longitude || !scale || !falseEasting || !falseNorthing) return std::nullopt;
    const double centralMeridian = *longitude * 180 / M_PI;
    // Zones are 6 degrees wide and zone 1 is centred on 177 west: a central meridian of -3 gives
    // (-3 + 183) / 6 = 30.
    const double zone = (centralMeridian + 183) / 6;
    // The tolerances take up rounding in the unit conversions and no more: the British grid's
    // scale of 0.9996012717 is off by over 1e-6 and fails. A central meridian between two zones'
    // gives a fraction and fails too.
    const bool utmParameters =
        std::abs(*latitude) < 1e-12 && std::abs(*scale - 0.9996) < 1e-12 &&
        std::abs(*falseEasting - 500000) < 1e-6 &&
        (std::abs(*falseNorthing) < 1e-6 || std::abs(*falseNorthing - 10000000) < 1e-6) &&
        std::abs(zone - std::round(zone)) < 1e-9 && zone >= 0.5 && zone <= 60.5;
    if (!utmParameters) return std::nullopt;
    UtmZone found;
    // Rounded before the cast, which would turn 29.9999999999 into 29.
    found.zone = static_cast<int>(std::round(zone));
    found.north = std::abs(*falseNorthing) < 1e-6;
    // PROJ may define a system on a datum ensemble, as it does WGS 84, and then there is no plain
    // datum to ask for. The forced call gives one in both cases.
    const PjPtr datum(proj_crs_get_datum_forced(context, plane));
    if (datum && proj_get_name(datum.get()) != nullptr) found.datum = proj_get_name(datum.get());
    return found;
  }

  // One point through `operation`; `what` names the conversion for the reason of a failure.
  PJ_COORD convert(PJ* operation, PJ_DIRECTION direction, double x, double y,
                   const std::string& what) const {
    if (!std::isfinite(x) || !std::isfinite(y))
      throw CoordinateError("cannot convert a point that is not a finite number");
    // The error number stays set until it is cleared, so one bad point would otherwise make the
    // next one fail.
    proj_errno_reset(operation);
    const PJ_COORD out = proj_trans(operation, direction, proj_coord(x, y, 0, 0));
    const int error = proj_errno(operation);
    // PROJ marks a failed point with infinite coordinates, but may also set an error beside finite
    // ones, so both are tested.
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || error != 0) {
      const char* text = error != 0 ? proj_context_errno_string(context, error) : nullptr;
      throw CoordinateError("PROJ cannot convert " + std::to_string(x) + " " + std::to_string(y) +
                            " " + what + ": " + (text != nullptr ? text : "outside the system"));
    }
    return out;
  }
};

CoordinateSystem::CoordinateSystem(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Refuses a spelling it does not know before PROJ is started, then builds the objects in the order
// they depend on each other: the system, its link to WGS84, its plane part, and the convergence
// objects from that. A failure up to the link to WGS84 throws; one in the convergence objects
// leaves them null, and gridConvergence throws later.
CoordinateSystem CoordinateSystem::fromSurvex(std::string_view text) {
  Mapping mapping = mapSurvexName(text);
  // Declared before the local PjPtrs, so that when something below throws they are destroyed first
  // and the context they belong to last.
  auto impl = std::make_shared<Impl>();
  impl->survexName = std::move(mapping.survexName);
  impl->definition = std::move(mapping.definition);
  impl->context = proj_context_create();
  if (impl->context == nullptr) throw CoordinateError("PROJ could not start");
  proj_log_level(impl->context, PJ_LOG_NONE);
  // Without the network PROJ works from the grid files installed on the machine and fetches none.
  proj_context_set_enable_network(impl->context, 0);
  const auto refuse = [&](const std::string& why) {
    throw CoordinateError("coordinate system \"" + std::string(trimmed(text)) + "\": " + why);
  };

  // A PROJ string names a conversion unless it says it is a system.
  std::string definition = impl->definition;
  // The suffix goes on a copy: impl->definition keeps the text without it, which projDefinition
  // returns and operator== compares. A Mapping's definition is never empty, so front() has a
  // character to read.
  if (definition.front() == '+' && definition.find("+type=crs") == std::string::npos)
    definition += " +type=crs";
  const PjPtr given(proj_create(impl->context, definition.c_str()));
  if (!given) refuse(impl->reason());
  if (!proj_is_crs(given.get())) refuse("PROJ reads it as an operation, not a coordinate system");
  // Survex takes every system with its east (longitude) axis first, so PROJ's own axis order
  // (northing first in some national grids) is turned round.
  impl->crs.reset(proj_normalize_for_visualization(impl->context, given.get()));
  if (!impl->crs) refuse(impl->reason());
  if (const char* name = proj_get_name(impl->crs.get())) impl->description = name;

  // EPSG:4326 has latitude first. Normalising the operation made from it, below, is what lets the
  // conversions pass longitude first.
  const PjPtr wgs84(proj_create(impl->context, "EPSG:4326"));
  const PjPtr wgs84Operation(proj_create_crs_to_crs_from_pj(impl->context, wgs84.get(),
                                                            impl->crs.get(), nullptr, nullptr));
  if (!wgs84Operation)
    refuse("PROJ finds no way from WGS84 latitude and longitude: " + impl->reason());
  impl->fromWgs84.reset(proj_normalize_for_visualization(impl->context, wgs84Operation.get()));
  if (!impl->fromWgs84) refuse(impl->reason());

  impl->plane = impl->horizontal();
  const PjPtr& plane = impl->plane;
  // Stays false for a geographic system, whose toGeographic and projection are then left null.
  impl->projected = plane && proj_get_type(plane.get()) == PJ_TYPE_PROJECTED_CRS;
  if (impl->projected) {
    // The plane's own geographic system, not WGS84: the projection's factors are wanted at a
    // latitude and longitude on its own datum.
    const PjPtr geographic(proj_crs_get_geodetic_crs(impl->context, plane.get()));
    const PjPtr operation(geographic
                              ? proj_create_crs_to_crs_from_pj(impl->context, plane.get(),
                                                               geographic.get(), nullptr, nullptr)
                              : nullptr);
    if (operation)
      impl->toGeographic.reset(proj_normalize_for_visualization(impl->context, operation.get()));
    // The projection as a PROJ string operation (with its ellipsoid, axes east and north) for
    // proj_factors: given the system, PROJ would look the projection up in its database for
    // every point, and before 9.3 give the convergence 90 degrees off where northing comes first.
    const char* projString = proj_as_proj_string(impl->context, plane.get(), PJ_PROJ_5, nullptr);
    if (projString != nullptr) {
      std::string operation(projString);
      // With " +type=crs", ten characters with its space, PROJ would build a system again and not
      // the operation proj_factors needs.
      const std::size_t type = operation.find(" +type=crs");
      if (type != std::string::npos) operation.erase(type, 10);
      impl->projection.reset(proj_create(impl->context, operation.c_str()));
    }
  }
  // Worked out once here, so the accessors can return the results without taking the lock.
  impl->caveProblem = impl->findCaveProblem(plane.get());
  impl->utm = impl->findUtmZone(plane.get());
  return CoordinateSystem(std::move(impl));
}

const std::string& CoordinateSystem::survexName() const { return impl_->survexName; }
const std::string& CoordinateSystem::projDefinition() const { return impl_->definition; }
const std::string& CoordinateSystem::description() const { return impl_->description; }
std::optional<std::string> CoordinateSystem::caveSystemProblem() const {
  return impl_->caveProblem;
}
std::optional<UtmZone> CoordinateSystem::utmZone() const { return impl_->utm; }

// A span of one point gives a vector of one, so front() has an element. toLatLong below does the
// same.
GridPoint CoordinateSystem::fromLatLong(LatLong point) const {
  return fromLatLong(std::span<const LatLong>(&point, 1)).front();
}

LatLong CoordinateSystem::toLatLong(GridPoint point) const {
  return toLatLong(std::span<const GridPoint>(&point, 1)).front();
}

// Holds the lock for the whole batch. One point that cannot be converted throws, and the points
// already done are lost with it.
std::vector<GridPoint> CoordinateSystem::fromLatLong(std::span<const LatLong> points) const {
  std::vector<GridPoint> out;
  out.reserve(points.size());
  const std::lock_guard lock(impl_->mutex);
  for (const LatLong& point : points) {
    // Not a number passes these comparisons, as each is false for it; convert refuses it.
    if (std::abs(point.latitude) > 90 || std::abs(point.longitude) > 360)
      throw CoordinateError(
          "a latitude lies between -90 and 90 degrees, a longitude between "
          "-360 and 360");
    const PJ_COORD grid =
        impl_->convert(impl_->fromWgs84.get(), PJ_FWD, point.longitude, point.latitude,
                       "(longitude, latitude) into " + impl_->survexName);
    out.push_back({grid.xy.x, grid.xy.y});
  }
  return out;
}

// Runs the WGS84 operation backwards, so both directions rest on one choice of datum shift made by
// PROJ.
std::vector<LatLong> CoordinateSystem::toLatLong(std::span<const GridPoint> points) const {
  std::vector<LatLong> out;
  out.reserve(points.size());
  const std::lock_guard lock(impl_->mutex);
  for (const GridPoint& point : points) {
    const PJ_COORD back =
        impl_->convert(impl_->fromWgs84.get(), PJ_INV, point.easting, point.northing,
                       "of " + impl_->survexName + " into latitude and longitude");
    // x is the longitude and y the latitude, while LatLong has the latitude first.
    out.push_back({back.xy.y, back.xy.x});
  }
  return out;
}

// Takes the point to latitude and longitude on the system's own datum, then asks PROJ for the
// projection's factors there. Both steps run under one lock, as they share the context.
double CoordinateSystem::gridConvergence(GridPoint point) const {
  const std::lock_guard lock(impl_->mutex);
  if (!impl_->projected || !impl_->toGeographic || !impl_->projection)
    throw CoordinateError("a grid convergence needs a projected system, and " + impl_->survexName +
                          " is not one");
  const PJ_COORD geographic =
      impl_->convert(impl_->toGeographic.get(), PJ_FWD, point.easting, point.northing,
                     "of " + impl_->survexName + " into its latitude and longitude");
  PJ* plane = impl_->projection.get();
  // Cleared for the same reason as in convert: the test below must see this call's error and not
  // an older one.
  proj_errno_reset(plane);
  const PJ_FACTORS factors = proj_factors(
      plane, proj_coord(proj_torad(geographic.xy.x), proj_torad(geographic.xy.y), 0, 0));
  if (proj_errno(plane) != 0 || !std::isfinite(factors.meridian_convergence))
    throw CoordinateError("PROJ cannot give the grid convergence of " + impl_->survexName + " at " +
                          std::to_string(point.easting) + " " + std::to_string(point.northing));
  // proj_factors takes its point in radians and gives the angle in radians, so there is a
  // conversion on each side of it.
  return proj_todeg(factors.meridian_convergence);
}

}  // namespace korbi
