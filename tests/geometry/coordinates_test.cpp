/*
 * Checks CoordinateSystem against two outside references: tables of written forms with the names
 * and PROJ definitions they must yield, and the cs2cs program, run as a child process, for the
 * converted numbers. The form tables drive fromSurvex and the accessors of its result. kPlaces is
 * shared by the conversion and the convergence test, which both bring the two output columns of
 * cs2cs into easting, northing order before comparing. Other cases cover refusal by
 * CoordinateError and use from several threads. The tests that call cs2cs need a shell that finds
 * it.
 */
#include "geometry/coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korbi {
namespace {

// PROJ's own command-line converter as the independent reader: `cs2cs -f %.6f EPSG:4326 TARGET`
// on "latitude longitude", giving the target's two axes in its own order.
std::pair<double, double> cs2cs(const std::string& target, LatLong point) {
  // std::to_string writes six decimals, enough for the places below and for a step of 0.001
  // degree. The single quotes keep the shell from reading the target, so a target must not hold
  // one itself. Standard error joins the output so that a complaint from cs2cs shows up in the
  // failure message.
  const std::string command = "echo '" + std::to_string(point.latitude) + " " +
                              std::to_string(point.longitude) + "' | cs2cs -f %.6f EPSG:4326 '" +
                              target + "' 2>&1";
  // pclose also waits for the child to end. unique_ptr does not call its deleter on null, so a
  // failed popen is reported by the check below and skips the reading loop.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  std::istringstream fields(out);
  // A read that fails on text sets its number to 0, but the next read on the failed stream leaves
  // its number alone. An error message that starts with a word therefore gives 0 and NAN, empty
  // output gives NAN twice, and the finite check catches both.
  double first = NAN;
  double second = NAN;
  fields >> first >> second;
  EXPECT_TRUE(std::isfinite(first) && std::isfinite(second)) << command << "\n" << out;
  return {first, second};
}

struct Form {
  const char* given;
  const char* survexName;
  // Null skips the comparison, as in the two JTSK rows.
  const char* definition;
  // True when caveSystemProblem() must come back empty.
  bool holdsCave;
  // Unlike a null definition, nullopt is itself an expectation: the system must report no zone.
  std::optional<UtmZone> utm;
};

TEST(CoordinateSystem, ReadsTheFormsSurvexTakes) {
  const std::string wgs84 = "World Geodetic System 1984";
  // The UTM rows follow EPSG numbering, 32600 plus the zone in the north and 32700 plus it in the
  // south. In the OSGB rows the false origin is that of the national grid, 400000 and -100000,
  // less the square's south-west corner: SD has its corner at 300000, 400000, which gives
  // x_0=100000 and y_0=-500000.
  const Form forms[] = {
      {"UTM30N", "UTM30N", "EPSG:32630", true, UtmZone{30, true, wgs84}},
      {" utm30 ", "UTM30N", "EPSG:32630", true, UtmZone{30, true, wgs84}},
      {"UTM60S", "UTM60S", "EPSG:32760", true, UtmZone{60, false, wgs84}},
      {"UTM1N", "UTM1N", "EPSG:32601", true, UtmZone{1, true, wgs84}},
      {"epsg:32614", "EPSG:32614", "EPSG:32614", true, UtmZone{14, true, wgs84}},
      {"EPSG:27700", "EPSG:27700", "EPSG:27700", true, std::nullopt},
      // New Zealand's grid has its northing first; Survex takes it east first.
      {"EPSG:2193", "EPSG:2193", "EPSG:2193", true, std::nullopt},
      {"ESRI:102100", "ESRI:102100", "ESRI:102100", true, std::nullopt},
      {"OSGB:SD", "OSGB:SD",
       "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=100000 +y_0=-500000 +ellps=airy "
       "+datum=OSGB36 +units=m +no_defs",
       true, std::nullopt},
      {"osgb:hp", "OSGB:HP",
       "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=0 +y_0=-1300000 +ellps=airy "
       "+datum=OSGB36 +units=m +no_defs",
       true, std::nullopt},
      {"OSGB:TQ", "OSGB:TQ",
       "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=-100000 +y_0=-200000 +ellps=airy "
       "+datum=OSGB36 +units=m +no_defs",
       true, std::nullopt},
      {"S-MERC", "S-MERC", "EPSG:3857", true, std::nullopt},
      {"+proj=utm +zone=33 +south +datum=WGS84",
       "CUSTOM \"+proj=utm +zone=33 +south +datum=WGS84\"",
       "+proj=utm +zone=33 +south +datum=WGS84", true, UtmZone{33, false, wgs84}},
      {"custom \"+proj=utm +zone=30 +datum=WGS84\"", "CUSTOM \"+proj=utm +zone=30 +datum=WGS84\"",
       "+proj=utm +zone=30 +datum=WGS84", true, UtmZone{30, true, wgs84}},
      {"IJTSK", "IJTSK", nullptr, true, std::nullopt},
      {"LONG-LAT", "LONG-LAT", "EPSG:4326", false, std::nullopt},
      {"EPSG:4326", "EPSG:4326", "EPSG:4326", false, std::nullopt},
      {"JTSK", "JTSK", nullptr, false, std::nullopt},
      // Feet: cavern works in metres.
      {"EPSG:2227", "EPSG:2227", "EPSG:2227", false, std::nullopt},
      // Earth-centred: not a map.
      {"EPSG:4978", "EPSG:4978", "EPSG:4978", false, std::nullopt},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.given);
    const CoordinateSystem system = CoordinateSystem::fromSurvex(form.given);
    EXPECT_EQ(system.survexName(), form.survexName);
    if (form.definition != nullptr) {
      EXPECT_EQ(system.projDefinition(), form.definition);
    }
    EXPECT_EQ(!system.caveSystemProblem().has_value(), form.holdsCave)
        << system.caveSystemProblem().value_or("");
    // Compares whole optionals, so the zone number, the hemisphere and the datum name must all
    // agree.
    EXPECT_EQ(system.utmZone(), form.utm);
  }
  EXPECT_EQ(CoordinateSystem::fromSurvex("UTM30N").description(), "WGS 84 / UTM zone 30N");
  // Asks only that some zone is found for this older European name, not which one.
  EXPECT_NE(CoordinateSystem::fromSurvex("EUR79Z30").utmZone(), std::nullopt);
  EXPECT_NE(CoordinateSystem::fromSurvex("EPSG:2227").caveSystemProblem()->find("foot"),
            std::string::npos);
  // The two survexName() values differ, UTM30N and EPSG:32630, so equality cannot rest on the name
  // as written.
  EXPECT_EQ(CoordinateSystem::fromSurvex("utm30n"), CoordinateSystem::fromSurvex("EPSG:32630"));
}

TEST(CoordinateSystem, RefusesWhatNeitherSurvexNorProjReads) {
  const struct {
    const char* given;
    // A part of the message that must appear. Where the row ends in a colon and a space, the words
    // after them are left open.
    const char* reason;
  } refused[] = {
      {"", "no coordinate system"},
      {"   ", "no coordinate system"},
      {"UTM0", "1 to 60"},
      {"UTM61N", "1 to 60"},
      {"UTM30X", "1 to 60"},
      {"UTM 30", "1 to 60"},
      {"EPSG:", "positive whole number"},
      {"EPSG:-5", "positive whole number"},
      {"EPSG:27700x", "positive whole number"},
      {"EPSG:999999", "coordinate system \"EPSG:999999\": "},
      {"OSGB:SI", "100 km square"},
      {"OSGB:AA", "100 km square"},
      {"OSGB:S", "100 km square"},
      {"LAT-LONG", "LONG-LAT"},
      {"WGS84", "not a form Survex's *cs reads"},
      {"CUSTOM", "needs a PROJ string"},
      {"CUSTOM \"\"", "needs a PROJ string"},
      {"+proj=nonsense", "coordinate system \"+proj=nonsense\": "},
      {"+proj=pipeline +step +proj=utm +zone=30 +step +proj=axisswap +order=2,1",
       "coordinate system"},
  };
  for (const auto& [given, reason] : refused) {
    SCOPED_TRACE(given);
    try {
      CoordinateSystem::fromSurvex(given);
      // Reached only when nothing was thrown. An exception of another type passes the handler
      // below and fails the test too.
      ADD_FAILURE() << "accepted";
    } catch (const CoordinateError& error) {
      EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
  }
}

struct Place {
  const char* system;
  const char* projTarget;  // what cs2cs is given
  bool northingFirst;      // cs2cs answers in the target's own axis order
  LatLong at;
  GridPoint shift{};  // the system's origin in the target's
};

// The rows cover both hemispheres, both axis orders and a grid with a moved origin. A row without
// a shift gets 0, 0, which leaves the cs2cs numbers as they are.
const Place kPlaces[] = {
    {"UTM30N", "EPSG:32630", false, {54.1481, -2.9}},  // Yorkshire Dales
    {"UTM32N", "EPSG:32632", false, {47.2, 11.4}},     // Alps, near Innsbruck
    {"UTM14N", "EPSG:32614", false, {18.5, -99.7}},    // Mexico
    {"UTM59S", "EPSG:32759", false, {-41.2, 172.8}},   // New Zealand, Nelson
    {"EPSG:2193", "EPSG:2193", true, {-41.2, 172.8}},  // the same in NZTM2000
    // A square of the national grid is the grid moved to the square's south-west corner.
    {"OSGB:SD", "EPSG:27700", false, {54.2, -2.5}, {300000, 400000}},
    {"EPSG:27700", "EPSG:27700", false, {51.5, -0.1}},
};

TEST(CoordinateSystem, ConvertsAsProjsOwnConverterDoes) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.system);
    const CoordinateSystem system = CoordinateSystem::fromSurvex(place.system);
    const GridPoint grid = system.fromLatLong(place.at);
    auto [first, second] = cs2cs(place.projTarget, place.at);
    if (place.northingFirst) std::swap(first, second);
    // The shift turns full grid numbers into those of the square: with the SD corner at 300000, an
    // easting of 367000 becomes 67000. The tolerance of 1e-5 m leaves room for the six decimals
    // cs2cs prints.
    EXPECT_NEAR(grid.easting, first - place.shift.easting, 1e-5);
    EXPECT_NEAR(grid.northing, second - place.shift.northing, 1e-5);
    // Back to within a millimetre (a datum shift is not inverted exactly).
    const LatLong back = system.toLatLong(grid);
    // A degree of latitude is about 111 km, so 1e-8 degrees is about 1.1 mm. Degrees of longitude
    // shrink towards the poles, hence the wider limit below: 2e-8 degrees at latitude 54 is about
    // 1.3 mm.
    EXPECT_NEAR(back.latitude, place.at.latitude, 1e-8);
    EXPECT_NEAR(back.longitude, place.at.longitude, 2e-8);
  }
  // Many points at once give what one at a time does.
  const CoordinateSystem utm = CoordinateSystem::fromSurvex("UTM30N");
  const std::vector<LatLong> points = {{54, -3}, {54.5, -2}, {53, -4.5}};
  const std::vector<GridPoint> grids = utm.fromLatLong(points);
  // Must stop the test on a mismatch, because the loop indexes grids by the size of points.
  ASSERT_EQ(grids.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Exact equality is meant: the batch call may not differ from the single one even in the last
    // bit.
    EXPECT_EQ(grids[i].easting, utm.fromLatLong(points[i]).easting);
    EXPECT_EQ(utm.toLatLong(grids)[i].latitude, utm.toLatLong(grids[i]).latitude);
  }
}

TEST(CoordinateSystem, GridConvergenceIsTheGridBearingOfTrueNorthReversed) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.system);
    const CoordinateSystem system = CoordinateSystem::fromSurvex(place.system);
    const GridPoint grid = system.fromLatLong(place.at);
    // A step due north, seen on the grid through PROJ's converter: grid north lies the
    // convergence clockwise of true north, so true north's grid bearing is minus it.
    auto [e0, n0] = cs2cs(place.projTarget, place.at);
    auto [e1, n1] = cs2cs(place.projTarget, {place.at.latitude + 0.001, place.at.longitude});
    if (place.northingFirst) {
      std::swap(e0, n0);
      std::swap(e1, n1);
    }
    // atan2 with the easting change first gives a bearing clockwise from grid north. A step that
    // moves 1 m west and 111 m north bears -0.52 degrees, so the convergence is +0.52.
    const double expected = -std::atan2(e1 - e0, n1 - n0) * 180 / M_PI;
    EXPECT_NEAR(system.gridConvergence(grid), expected, 0.002);
  }
  // East of zone 30's central meridian (3 degrees west) in the north: positive.
  const CoordinateSystem utm = CoordinateSystem::fromSurvex("UTM30N");
  // Convergence is roughly the longitude difference times the sine of the latitude: 2 degrees at
  // latitude 54 gives about 1.6, well clear of the 0.5 asked for.
  EXPECT_GT(utm.gridConvergence(utm.fromLatLong({54, -1})), 0.5);
  EXPECT_LT(utm.gridConvergence(utm.fromLatLong({54, -5})), -0.5);
  // Easting 500000 is the central meridian of a UTM zone, where grid north and true north
  // coincide.
  EXPECT_NEAR(utm.gridConvergence({500000, 6000000}), 0, 1e-9);
  EXPECT_THROW(CoordinateSystem::fromSurvex("LONG-LAT").gridConvergence({-3, 54}), CoordinateError);
}

// Covers a latitude past the pole and values that are not finite, in each of the three operations.
// Longitude 87 in the last case is 90 degrees from the zone's meridian at -3.
TEST(CoordinateSystem, RefusesPointsItCannotConvert) {
  const CoordinateSystem utm = CoordinateSystem::fromSurvex("UTM30N");
  EXPECT_THROW(utm.fromLatLong({91, 0}), CoordinateError);
  EXPECT_THROW(utm.fromLatLong({NAN, 0}), CoordinateError);
  EXPECT_THROW(utm.toLatLong({INFINITY, 0}), CoordinateError);
  EXPECT_THROW(utm.gridConvergence({NAN, 0}), CoordinateError);
  // A quarter of the globe from the central meridian, where the projection has no value.
  EXPECT_THROW(utm.fromLatLong({0, 87}), CoordinateError);
}

TEST(CoordinateSystem, ConvertsFromSeveralThreadsAtOnce) {
  const CoordinateSystem shared = CoordinateSystem::fromSurvex("EPSG:27700");
  const GridPoint expected = shared.fromLatLong({52, -1});
  std::vector<std::thread> threads;
  // One int per thread, so each thread writes only its own element and needs no lock. A
  // vector<bool> would pack the flags into shared bytes and make these writes race.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and must outlive the threads, which the joins below ensure.
    threads.emplace_back([&, t] {
      const CoordinateSystem copy = shared;
      for (int i = 0; i < 500; ++i) {
        const GridPoint grid = copy.fromLatLong({52, -1});
        const LatLong back = copy.toLatLong(grid);
        if (grid.easting != expected.easting || std::abs(back.latitude - 52) > 1e-7) ++wrong[t];
        // The result is dropped; the call is here so that convergence runs alongside the
        // conversions of the other threads.
        copy.gridConvergence(grid);
      }
    });
  }
  // Joining comes before wrong is read, otherwise the counts could still be changing.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace korbi
