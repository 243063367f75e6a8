#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// cavern's output as Survex's dump3d prints a .3d file: the stations' adjusted positions by full
// name, the legs between them, the coordinate system and whether it is an extended elevation.
// The text comes from outside the program, so anything that is not what dump3d 1.4 prints is
// refused with its line number; nothing here trusts a length, a count or a name in it.
namespace korbi {

// A damaged or unexpected dump: what() is "line N: reason".
class Dump3dError : public std::runtime_error {
 public:
  Dump3dError(std::size_t line, const std::string& reason);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

// Metres: east, north, up in the model's coordinate system (across, 0 and up in an extended
// elevation). dump3d gives centimetres.
struct ModelPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const ModelPoint&, const ModelPoint&) = default;
};

// A station's flags, as the .3d format keeps them.
enum ModelStationFlag : unsigned {
  kStationSurface = 1u << 0,      // on a surface leg
  kStationUnderground = 1u << 1,  // on an underground leg (both at an entrance)
  kStationEntrance = 1u << 2,     // *entrance
  kStationExported = 1u << 3,     // *export, or joined to another survey
  kStationFixed = 1u << 4,        // *fix
  kStationAnonymous = 1u << 5,
  kStationWall = 1u << 6,
};

enum ModelLegFlag : unsigned {
  kLegSurface = 1u << 0,
  kLegDuplicate = 1u << 1,
  kLegSplay = 1u << 2,
};

struct ModelStation {
  std::string name;  // the full name, survey names joined by the separator: "cave.a01.3"
  ModelPoint at;
  unsigned flags = 0;  // ModelStationFlag bits
  bool has(ModelStationFlag flag) const { return (flags & flag) != 0; }
};

struct ModelLeg {
  ModelPoint from;
  ModelPoint to;
  std::string survey;  // the survey the leg is in, e.g. "cave.a01"; empty at the top level
  unsigned flags = 0;  // ModelLegFlag bits
  bool has(ModelLegFlag flag) const { return (flags & flag) != 0; }
};

// One traverse's figures after the adjustment, from dump3d's ERROR_INFO: its number of legs, its
// length (m), and the errors cavern gives it, overall, horizontal and vertical.
struct TraverseError {
  int legs = 0;
  double length = 0;
  double error = 0;
  double horizontalError = 0;
  double verticalError = 0;
};

struct CavernModel {
  std::string title;
  std::string coordinateSystem;  // as the file names it ("EPSG:32630", a PROJ string); "" if none
  bool extendedElevation = false;
  char separator = '.';
  // In the order dump3d lists them. A name may appear more than once: at one place for stations
  // cavern equated, at several in an extended elevation, where extend breaks loops.
  std::vector<ModelStation> stations;
  // MOVE/LINE runs and LEG lines alike, each leg from one point to the next.
  std::vector<ModelLeg> legs;
  std::vector<TraverseError> traverseErrors;

  // The first station of that full name, or nullptr.
  const ModelStation* station(std::string_view fullName) const;

  // Filled by parseDump3d: the index of each name's first station.
  std::map<std::string, std::size_t, std::less<>> firstByName;
};

// Reads dump3d's text, with or without --legs. Throws Dump3dError for a line it does not know, a
// number that is not a finite decimal, a name without its brackets, a flag it does not know, a
// LINE with no MOVE before it, or a text that ends before STOP.
CavernModel parseDump3d(std::string_view text);

}  // namespace korbi
