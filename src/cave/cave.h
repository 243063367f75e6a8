#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exportsurvey.h"
#include "localdatetime.h"

// A cave of many dives: the sections it draws from its transfers, the ties that join their
// stations and the one fix. A Cave is a plain value: copy it to keep a state to return to, change
// it with the operations below, and write it with saveCave (cavefolder.h).
namespace korbi {

// Why a cave operation did not happen. Refused: the request does not fit the cave (an unknown
// survey or station, a tie already there); the cave is unchanged. Damaged: cave.json or a
// transfer is not what the cave needs. File: a file could not be read or written.
class CaveError : public std::runtime_error {
 public:
  enum class Kind { Refused, Damaged, File };
  CaveError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Station `number` of the survey named `survey`: the station where leg `number` starts, 0 the
// section's first, its number of legs the last. Ordered by survey name, then number.
struct CaveStation {
  std::string survey;
  std::size_t number = 0;
  auto operator<=>(const CaveStation&) const = default;
};

// "A01.23", as the exports write it.
std::string stationText(const CaveStation& station);

// What the surveyor tells about a section's dive.
struct SectionDetails {
  double waterLevel = 0.0;   // metres above the datum: the water surface on that dive
  double declination = 0.0;  // degrees east, added to every heading
  std::string team;          // names separated by "," or ";"
  bool operator==(const SectionDetails&) const = default;
};

// Why the details' numbers cannot be kept ("the declination 400 is not from -180 to 180
// degrees"), or nothing.
std::optional<std::string> detailsProblem(const SectionDetails& details);

// One section of the cave, known by the bytes of its block in the transfer it came from.
struct CaveSection {
  std::string survey;    // its survey name in every export; given once, never changed
  std::string block;     // SHA-256 of the section's block of bytes
  std::string transfer;  // SHA-256 of the transfer's bytes: transfers/<transfer>.dmp
  std::string name;      // the section's name as recorded
  LocalDateTime date;    // as recorded
  std::size_t legs = 0;  // its legs as the exports count them: stations 0 to legs
  SectionDetails details;
  bool operator==(const CaveSection&) const = default;
};

// Two stations that are one point; `first` comes before `second`.
struct CaveTie {
  CaveStation first;
  CaveStation second;
  auto operator<=>(const CaveTie&) const = default;
};

// The station the cave hangs from. Without a position the station lies at east 0, north 0 and
// at its section's height there (its water level minus its depth).
struct CaveFix {
  CaveStation station;
  std::optional<Position> at;  // east, north, altitude (up) in metres
  bool operator==(const CaveFix& other) const;
};

struct Cave {
  std::string name;
  std::vector<CaveSection> sections;  // by date, then survey name, then block
  std::vector<CaveTie> ties;          // in order
  // Nothing: the first section with legs fixed at its first station, at 0, 0 and its water level
  // minus its depth.
  std::optional<CaveFix> fix;
  bool operator==(const Cave&) const = default;
};

// The shortest decimal that reads back as the same number, whole numbers without a point:
// "0.3", "12", "1200000.25".
std::string exactNumber(double value);

// The order of sections everywhere: by date, then survey name, then block hash.
bool comesBefore(const CaveSection& a, const CaveSection& b);

// The values a fix's coordinates may take.
inline constexpr DetailRange kCoordinateRange{-100000000, 100000000, "metres"};

// The section of that survey name, compared ignoring letter case; nullptr when there is none.
const CaveSection* findSurvey(const Cave& cave, std::string_view survey);

// The station a text names, "A01.23" in any letter case, checked against the cave. Throws
// CaveError (Refused) naming what is wrong.
CaveStation parseStation(const Cave& cave, std::string_view text);

// Why the cave's ties or fix do not fit its sections (an unknown survey or station, a station
// tied to itself, a tie twice, a tie that makes the two ends of a leg one point), or nothing.
std::optional<std::string> tiesAndFixProblem(const Cave& cave);

// The cave's changes. Each checks its request, throws CaveError (Refused) and leaves the cave as
// it was when it does not fit, and otherwise says what it did.

struct TieChange {
  CaveTie tie;
};
TieChange tieStations(Cave& cave, std::string_view first, std::string_view second);
TieChange untieStations(Cave& cave, std::string_view first, std::string_view second);

struct FixChange {
  CaveFix fix;
  std::optional<CaveFix> before;
};
FixChange fixStation(Cave& cave, std::string_view station, std::optional<Position> at);

struct RemoveChange {
  CaveSection section;
  std::vector<CaveTie> ties;  // the ties that named it, removed with it
  bool fixRemoved = false;    // the fix was on it; the cave hangs from the default fix again
};
RemoveChange removeSurvey(Cave& cave, std::string_view survey);

// The details given replace the section's; the others stay.
struct DetailsRequest {
  std::optional<double> waterLevel;
  std::optional<double> declination;
  std::optional<std::string> team;
};
struct DetailsChange {
  std::string survey;
  SectionDetails before;
  SectionDetails after;
};
DetailsChange changeDetails(Cave& cave, std::string_view survey, const DetailsRequest& request);

}  // namespace korbi
