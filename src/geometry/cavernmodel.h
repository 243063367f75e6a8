#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// cavern's output, the adjusted survey: the stations' positions by full name, the legs between
// them, the coordinate system and whether it is an extended elevation. Two readers give it, one of
// the .3d file's bytes (model3d.h) and one of dump3d's text of it (dump3d.h), alike.
namespace korbi {

// Metres: east, north, up in the model's coordinate system (across, 0 and up in an extended
// elevation). The .3d file holds whole centimetres, and so does dump3d's text; each reads as the
// double nearest to its centimetres over 100.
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
  // The full name, survey names joined by the separator: "cave.a01.3". An anonymous station (the
  // far end of a splay written "..") has none.
  std::string name;
  ModelPoint at;
  unsigned flags = 0;  // ModelStationFlag bits
  bool has(ModelStationFlag flag) const { return (flags & flag) != 0; }
  friend bool operator==(const ModelStation&, const ModelStation&) = default;
};

struct ModelLeg {
  ModelPoint from;
  ModelPoint to;
  std::string survey;  // the survey the leg is in, e.g. "cave.a01"; empty at the top level
  unsigned flags = 0;  // ModelLegFlag bits
  bool has(ModelLegFlag flag) const { return (flags & flag) != 0; }
  friend bool operator==(const ModelLeg&, const ModelLeg&) = default;
};

// One traverse's figures after the adjustment: its number of legs, its length (m), and the errors
// cavern gives it, overall, horizontal and vertical.
struct TraverseError {
  int legs = 0;
  double length = 0;
  double error = 0;
  double horizontalError = 0;
  double verticalError = 0;
  friend bool operator==(const TraverseError&, const TraverseError&) = default;
};

// A model's stations by name: an open-addressed table of their indices. It holds no pointer into
// the stations, so it stays right when the model is copied or moved.
class StationIndex {
 public:
  // The index of the first of `stations` named `name`, or nothing.
  std::optional<std::size_t> find(std::string_view name,
                                  const std::vector<ModelStation>& stations) const;
  // Takes in the last of `stations` unless it has no name or one before it has its name. Throws
  // std::length_error past four thousand million stations.
  void addLast(const std::vector<ModelStation>& stations);
  // Room for `names` names without growing.
  void reserve(std::size_t names);
  std::size_t size() const { return names_; }

  // Two indexes of the same stations find the same: the stations are compared, never the tables.
  friend bool operator==(const StationIndex& a, const StationIndex& b) {
    return a.names_ == b.names_;
  }

 private:
  // Small slots, so that the table of a large cave stays in the cache.
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t station = kEmpty;
    std::uint32_t hash = 0;
  };
  void grow(std::size_t slots);

  std::vector<Slot> slots_;  // a power of two of them, at most half taken
  std::size_t names_ = 0;
};

struct CavernModel {
  std::string title;
  std::string coordinateSystem;  // as the file names it ("EPSG:32630", a PROJ string); "" if none
  bool extendedElevation = false;
  char separator = '.';
  // In the order of the file. A name may appear more than once: at one place for stations cavern
  // equated, at several in an extended elevation, where extend breaks loops.
  std::vector<ModelStation> stations;
  // Each leg from one point to the next, in the order of the file.
  std::vector<ModelLeg> legs;
  std::vector<TraverseError> traverseErrors;

  // The first station of that full name, or nullptr (always for "").
  const ModelStation* station(std::string_view fullName) const;
  // Appends a station, found by its name from then on unless one before it has that name.
  void addStation(ModelStation station);

  // Each name's first station, kept by addStation.
  StationIndex names;

  friend bool operator==(const CavernModel&, const CavernModel&) = default;
};

}  // namespace korbi
