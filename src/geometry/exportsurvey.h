#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/legchecks.h"
#include "survey/section.h"
#include "survey/sectionlist.h"

// The survey as every cave-survey export says it. Its geometry is worked out here once, so the
// Survex, Therion, Compass and CSV files cannot place a station differently.
namespace korbi {

// What the user tells about the trip, beyond the instrument's data. Default-constructed, the
// exports say nothing of it.
struct ExportDetails {
  std::string cave;          // the cave's name
  std::string team;          // the surveyors, separated by "," or ";"
  double declination = 0.0;  // degrees east of north added to every heading
  double waterLevel = 0.0;   // metres: the water surface above the datum
};

// The values a number may take: both ends included, or with `open` both left out.
struct DetailRange {
  double lowest;
  double highest;
  std::string_view unit;  // "degrees", "metres"
  bool open = false;
};
inline constexpr DetailRange kDeclinationRange{-180, 180, "degrees"};
inline constexpr DetailRange kWaterLevelRange{-1000, 10000, "metres"};

// Whether the value is a finite number within the range.
bool withinRange(double value, const DetailRange& range);
// "from -180 to 180 degrees"; an open range "more than 0 and less than 1000 metres". Every text
// that says what a number may be says it so.
std::string describeRange(const DetailRange& range);
// What is wrong with the details' numbers ("the declination 400 is not from -180 to 180
// degrees"), or nothing.
std::optional<std::string> detailsProblem(const ExportDetails& details);

// How the exports place their stations, in the words of every file's header, the README and the
// manual page.
inline constexpr std::string_view kHeightRule =
    "A section's first station lies at the water level minus its depth, and every later station "
    "at the height of the station before it plus the leg's depth change (depth in minus depth "
    "out); a leg whose depth change exceeds its length is a vertical leg of that depth change, "
    "its tape reading kept in its comment.";

// The same rule for sections joined into one cave, where only the fixes lie at a water level.
inline constexpr std::string_view kJoinedHeightRule =
    "A fixed station lies at the height its fix gives (by default its section's water level minus "
    "its depth), and every station joined to it at the height of the station before it plus the "
    "leg's depth change (depth in minus depth out), a tie joining two stations at one height; a "
    "leg whose depth change exceeds its length is a vertical leg of that depth change, its tape "
    "reading kept in its comment. Where a loop does not close, the reader spreads its misclosure "
    "over the loop's legs.";

// A point in metres: east, north and up from the datum.
struct Position {
  double east = 0.0;
  double north = 0.0;
  double up = 0.0;
};

// One leg as every format writes it: shot k joins the stations k and k + 1.
struct ExportLeg {
  std::size_t shot = 0;      // the shot's position in its section, from 0
  bool vertical = false;     // its depth change exceeds its length: a vertical leg of it
  double tape = 0.0;         // metres as written: the length, or the depth change when vertical
  std::int64_t bearing = 0;  // the heading out in tenths of a degree, brought into 0..3599
  double rise = 0.0;         // metres: depth in minus depth out, in whole hundredths
  Position vector;           // from its first station to its second, after the declination

  std::size_t from() const { return shot; }
  std::size_t to() const { return shot + 1; }
};

// What a note on a station marks.
enum class NoteKind { Text, Lead, TieOff };

// A note on a station, which every file writes as a comment.
struct ExportNote {
  std::size_t station = 0;
  NoteKind kind = NoteKind::Text;
  std::string text;
};

// "lead: big passage north", "tie-off: ...", or the free text as it is.
std::string noteBody(const ExportNote& note);
// "station 5, lead: big passage north"; "station 5: free text".
std::string noteText(const ExportNote& note);

// What a cave corrected on one shot: a dropped leg joins no stations and makes its two stations
// one point; `text` says what was corrected and why, "heading 12.0 -> 192.0 (taken the wrong way
// round)" or "dropped (a repeated shot)"; empty for a shot as recorded.
struct ShotCorrection {
  bool dropped = false;
  std::string text;
};

// One section as a survey of its own.
struct ExportSection {
  std::string survey;  // the survey's name in every file: letters, digits and "_"
  std::shared_ptr<const Section> section;
  ExportDetails details;        // team, declination and water level of this section
  std::vector<ExportLeg> legs;  // every shot but a closing EOC of length 0
  // Station k's position; empty when the section has no leg.
  std::vector<Position> stations;
  bool fixed = true;  // whether the files fix station 0 where `stations` puts it
  // By shot, what a cave corrected; `section` then holds the corrected readings. Empty when
  // nothing was.
  std::vector<ShotCorrection> corrections;
  std::vector<ExportNote> notes;  // by station
  // The limits its leg checks run with; a cave's come from its error model.
  LegCheckThresholds checks;

  bool dropped(std::size_t shot) const {
    return shot < corrections.size() && corrections[shot].dropped;
  }
  // What was corrected on the shot, or "".
  const std::string& correctionText(std::size_t shot) const;
};

// Station `number` of the survey's section at position `section`.
struct SurveyStation {
  std::size_t section = 0;
  std::size_t number = 0;
  auto operator<=>(const SurveyStation&) const = default;
};

// A station the files fix at a position.
struct StationFix {
  SurveyStation station;
  Position at;
};

// Two stations that are one point.
struct StationTie {
  SurveyStation first;
  SurveyStation second;
};

// The survey of the exports: the cave's name, written as every file's title, and its sections.
// Sections stand apart unless `joinedName` is given: then the files wrap them in one survey of
// that name, join the stations of `ties` and fix the stations of `fixes` (the sections' own
// `fixed` is false). `notes` are added to the header comment of every file.
struct ExportSurvey {
  std::string cave;
  std::vector<ExportSection> sections;
  std::string joinedName;
  std::vector<StationTie> ties;
  std::vector<StationFix> fixes;
  std::vector<std::string> notes;

  bool joined() const { return !joinedName.empty(); }
};

// Whether any section of the survey carries a correction or a note.
bool hasCorrectionsOrNotes(const ExportSurvey& survey);

// The stations that are one point: the ties, then the two ends of each dropped leg.
std::vector<StationTie> pointJoins(const ExportSurvey& survey);

// The rule the survey's heights follow: kHeightRule, or kJoinedHeightRule for a joined survey.
std::string_view heightRule(const ExportSurvey& survey);

// The name of each section's survey, in order: letters and digits kept, a space becomes "X" and
// any other character "_"; a name already taken (ignoring letter case) gets "_2", "_3", ... so
// that two sections of one name never share their stations.
std::vector<std::string> surveyNamesFor(const SectionList& list);

// Whether the shot is the closing EOC of length 0 at the end of its section, which joins no
// stations and is no leg.
bool isClosingEoc(const Section& section, std::size_t shot);

// The section's legs and station positions under `details` (the declination and water level as
// every file writes them), station 0 at the water level minus its depth. A dropped shot
// (`corrections`, by shot) is no leg: its second station lies where its first does.
ExportSection exportSectionOf(std::string survey, std::shared_ptr<const Section> section,
                              const ExportDetails& details,
                              std::vector<ShotCorrection> corrections = {});

// The leg checks of each shot as the files write the section, under its limits, by shot: a
// dropped leg is not
// checked and the leg after it is compared with the leg before it; a corrected shot's flag says
// what was corrected (and has its `shot` set even when it passed).
std::vector<LegFlag> legFlagsOf(const ExportSection& section);

// Every section of the list, under one set of details, each fixed on its own.
ExportSurvey exportSurveyOf(const SectionList& list, const ExportDetails& details = {});

}  // namespace korbi
