#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/localdatetime.h"
#include "geometry/exportsurvey.h"

// A cave of many dives: the sections it draws from its transfers, the ties that join their
// stations and the one fix. A Cave is a plain value: copy it to keep a state to return to, change
// it with the operations below, and write it with saveCave (cavefolder.h).
namespace korbi {

// Why a cave operation did not happen. Refused: the request does not fit the cave (an unknown
// survey or station, a tie already there), always thrown as a CaveRefusal; the cave is
// unchanged. Damaged: cave.json or a transfer is not what the cave needs. File: a file could not
// be read or written.
class CaveError : public std::runtime_error {
 public:
  enum class Kind { Refused, Damaged, File };
  CaveError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A request the cave does not take, in the library's words, and what it named that the cave
// lacks when that is why: a survey, a tie, a correction or a note (`named` says which one, "Z01",
// "A01.1 = A02.2", "A01.2"). A caller may add where to look them up.
class CaveRefusal : public CaveError {
 public:
  enum class Missing { Nothing, Survey, Tie, Correction, Note };
  explicit CaveRefusal(const std::string& reason, Missing missing = Missing::Nothing,
                       std::string named = {})
      : CaveError(Kind::Refused, reason), missing_(missing), named_(std::move(named)) {}
  Missing missing() const { return missing_; }
  const std::string& named() const { return named_; }

 private:
  Missing missing_;
  std::string named_;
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

// What a correction does: leaves a leg out, replaces one reading of a leg, or splits the section
// into two surveys at a station.
enum class CorrectionKind { Drop, Length, Heading, DepthIn, DepthOut, Split };

// "drop", "length", "heading", "depth-in", "depth-out", "split": as cave.json and the command
// line name them.
std::string_view correctionWord(CorrectionKind kind);
std::optional<CorrectionKind> correctionKindNamed(std::string_view word);
// "drop", "length", "heading", "depth in", "depth out", "split": as a sentence names them.
std::string correctionWords(CorrectionKind kind);
// Whether the kind replaces a reading of a leg.
bool replacesReading(CorrectionKind kind);

// A correction over the readings of a section, kept beside it; the transfer itself never changes.
// Its target is counted in the section as recorded: leg `at` (from station `at` to `at + 1`) for
// a drop or a replaced reading, station `at` for a split.
struct CaveCorrection {
  CorrectionKind kind = CorrectionKind::Drop;
  std::size_t at = 0;
  double value = 0.0;      // a replaced reading: metres, or degrees for a heading
  std::string survey;      // a split: the survey of the stations from `at` on, named once
  SectionDetails details;  // a split: that survey's details
  std::string reason;
  LocalDateTime time;  // when it was made, local time
  bool operator==(const CaveCorrection&) const = default;
};

// "lead", "tie-off", "text".
std::string_view noteWord(NoteKind kind);
std::optional<NoteKind> noteKindNamed(std::string_view word);

// A note on a station, counted in the section as recorded.
struct StationNote {
  std::size_t station = 0;
  NoteKind kind = NoteKind::Text;
  std::string text;
  LocalDateTime time;  // when it was written, local time
  bool operator==(const StationNote&) const = default;
};

// One section of the cave, known by the bytes of its block in the transfer it came from.
struct CaveSection {
  std::string survey;    // its survey name in every export; given once, never changed
  std::string block;     // SHA-256 of the section's block of bytes
  std::string transfer;  // SHA-256 of the transfer's bytes: transfers/<transfer>.dmp
  std::string name;      // the section's name as recorded
  LocalDateTime date;    // as recorded
  std::size_t legs = 0;  // its legs as the exports count them: stations 0 to legs
  SectionDetails details;
  std::vector<CaveCorrection> corrections = {};  // by `at`, then kind
  std::vector<StationNote> notes = {};           // by station, one per station
  bool operator==(const CaveSection&) const = default;
};

// A survey of the cave: a section, or the part of a split section from one split to the next.
struct CavePart {
  std::size_t section = 0;  // in Cave::sections
  std::string survey;
  std::size_t first = 0;  // the section's station that is the part's station 0
  std::size_t legs = 0;   // the part's stations are 0 to legs
  SectionDetails details;
  // The split correction that starts the part (in its section's corrections); none for the part
  // that starts the section.
  std::optional<std::size_t> split;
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

// A transfer the cave took although it arrived incomplete: its read ended before the
// instrument's end marker, or its decoding stopped inside a section. The sections that decoded
// are in the cave; whatever came after them never reached it.
struct IncompleteTransfer {
  std::string transfer;     // SHA-256 of its bytes, as its sections name it
  bool cut = false;         // the read ended before the end marker
  std::size_t decoded = 0;  // the sections that decoded, all of them before the gap
  // Where the decoding stopped, inside section decoded + 1, and the bytes from the start of that
  // section on that it could not decode; none when it decoded to the end.
  std::optional<std::size_t> stoppedAt;
  std::size_t undecoded = 0;
  bool operator==(const IncompleteTransfer&) const = default;
};

struct Cave {
  std::string name;
  std::vector<CaveSection> sections;  // by date, then survey name, then block
  std::vector<CaveTie> ties;          // in order
  // Nothing: the first section with legs fixed at its first station, at 0, 0 and its water level
  // minus its depth.
  std::optional<CaveFix> fix;
  // The transfers its sections come from that arrived incomplete, by hash.
  std::vector<IncompleteTransfer> incomplete = {};
  bool operator==(const Cave&) const = default;
};

// The shortest decimal that reads back as the same number, whole numbers without a point:
// "0.3", "12", "1200000.25".
std::string exactNumber(double value);

// The order of sections everywhere: by date, then survey name, then block hash.
bool comesBefore(const CaveSection& a, const CaveSection& b);

// The values a fix's coordinates may take.
inline constexpr DetailRange kCoordinateRange{-100000000, 100000000, "metres"};

// The section whose first survey has that name, compared ignoring letter case; nullptr when
// there is none.
const CaveSection* findSurvey(const Cave& cave, std::string_view survey);

// Every survey of the cave in the exports' order: the sections in the cave's order, each split
// section's parts in the order of their stations.
std::vector<CavePart> caveParts(const Cave& cave);
// The part of that survey name, compared ignoring letter case; nullptr when there is none.
const CavePart* findPart(const std::vector<CavePart>& parts, std::string_view survey);

// Station `station` of section `section` as recorded, as the cave names it now (in the earlier
// part where two meet); the leg from it so, named by the station it starts from.
CaveStation stationNamedNow(const std::vector<CavePart>& parts, std::size_t section,
                            std::size_t station);
CaveStation legNamedNow(const std::vector<CavePart>& parts, std::size_t section, std::size_t leg);

// The station a text names, "A01.23" in any letter case, checked against the cave and named as
// the cave names it. Throws CaveRefusal naming what is wrong.
CaveStation parseStation(const Cave& cave, std::string_view text);
// The station checked against the cave (a survey named in any letter case, a number it has),
// named as the cave names it. Throws CaveRefusal naming what is wrong.
CaveStation checkedStation(const Cave& cave, const CaveStation& station);

// Why the cave's ties or fix do not fit its surveys (an unknown survey or station, a station
// tied to itself, a tie twice, a tie that makes the two ends of a leg one point), or nothing.
std::optional<std::string> tiesAndFixProblem(const Cave& cave);
// Why the corrections or notes of a section do not fit it (a leg or station it lacks, two of one
// kind on one target, a value out of its range, a survey name taken, a survey left without a
// leg, a reading replaced on a dropped leg, a text that is empty or holds a line break), or
// nothing.
std::optional<std::string> correctionsProblem(const Cave& cave);

// The cave's changes. Each checks its request against the cave (its stations too, named in any
// letter case), throws CaveRefusal and leaves the cave as it was when it does not fit, and
// otherwise says what it did. caveedit.h makes them as requests.

struct TieChange {
  CaveTie tie;
  bool tied = true;  // false: the tie was taken out
};
TieChange tieStations(Cave& cave, const CaveStation& first, const CaveStation& second);
TieChange untieStations(Cave& cave, const CaveStation& first, const CaveStation& second);

struct FixChange {
  CaveFix fix;
  std::optional<CaveFix> before;
};
FixChange fixStation(Cave& cave, const CaveStation& station, std::optional<Position> at);

// What a surveyor typed into a section, which removing the section throws away (adding its
// transfer again brings none of it back): its corrections with their reasons, its notes, and the
// surveys split off it with their own details; each named as the cave names it now.
struct TypedWork {
  struct Correction {
    CaveStation target;  // the leg's first station
    CaveCorrection correction;
  };
  struct Note {
    CaveStation station;
    StationNote note;
  };
  struct Split {
    std::string survey;  // the survey split off
    CaveStation at;      // the station it was split at, in the survey before it
    SectionDetails details;
    std::string reason;
  };
  std::vector<Correction> corrections;  // drops and replaced readings, in the section's order
  std::vector<Note> notes;
  std::vector<Split> splits;
  bool empty() const { return corrections.empty() && notes.empty() && splits.empty(); }
};

// The typed work of the section whose first survey has that name (any letter case). Throws
// CaveRefusal for a survey the cave lacks.
TypedWork typedWorkOf(const Cave& cave, std::string_view survey);

// A removal refused because it would throw away typed work, which it names; a caller may ask
// the user and make the removal anyway.
class DiscardRefusal : public CaveRefusal {
 public:
  DiscardRefusal(const std::string& reason, std::string survey, TypedWork work)
      : CaveRefusal(reason), survey_(std::move(survey)), work_(std::move(work)) {}
  const std::string& survey() const { return survey_; }
  const TypedWork& work() const { return work_; }

 private:
  std::string survey_;
  TypedWork work_;
};

struct RemoveChange {
  CaveSection section;
  std::vector<CaveTie> ties;  // the ties that named it, removed with it
  bool fixRemoved = false;    // the fix was on it; the cave hangs from the default fix again
  TypedWork discarded;        // what was typed into it, gone with it
};
// Removes the section; refused with a DiscardRefusal when it holds typed work, unless
// `discardTypedWork`.
RemoveChange removeSurvey(Cave& cave, std::string_view survey, bool discardTypedWork = false);

// The details given replace the survey's (a section's, or a split-off part's); the others stay.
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

// The values a replaced reading may take: both ends included, a length more than 0 and less
// than 1000 metres.
inline constexpr DetailRange kHeadingRange{0, 360, "degrees"};
inline constexpr DetailRange kLengthRange{0, 1000, "metres", true};
inline constexpr DetailRange kDepthRange = kWaterLevelRange;
// The range of the reading a correction of that kind replaces; nullptr for a drop or a split.
const DetailRange* readingRange(CorrectionKind kind);
// The reading as the instrument keeps it: tenths of a degree for a heading, centimetres else.
double keptReading(CorrectionKind kind, double value);

// A tie, or the fix's station, that a split or its removal renamed.
struct MovedTie {
  CaveTie before;
  CaveTie after;
};
struct MovedStation {
  CaveStation before;
  CaveStation after;
};

// Whether the text is a survey name: letters, digits and "_".
bool isSurveyName(std::string_view text);

// What a correction made or removed did: the correction as kept, its target as the cave names it
// now ("A01_2.3"), and for a split the ties and fix it moved.
struct CorrectionChange {
  bool made = true;  // false: taken back
  CaveCorrection correction;
  CaveStation target;  // the leg's first station, or for a split the station it splits at
  std::optional<CaveCorrection> replaced;  // the correction of the same reading it took over
  std::optional<CaveTie> tie;              // a split: the tie joining its two parts
  std::vector<MovedTie> moved;             // ties renamed by a split or its removal
  std::vector<CaveTie> dropped;            // ties a split's removal left with nothing to join
  std::optional<MovedStation> movedFix;    // the fix's station so renamed
};

// Leaves the leg out: its two stations become one point. Refused for a leg already dropped, a
// leg with replaced readings, or one whose loss would leave its survey without a leg or make the
// two ends of another leg one point.
CorrectionChange dropLeg(Cave& cave, const CaveStation& leg, std::string reason,
                         LocalDateTime time);
// Replaces one reading (length, heading, depth in or depth out) of a leg, rounded to what the
// instrument keeps (tenths of a degree, centimetres); a heading replaces the headings in and out.
// A second replacement of the same reading takes over from the first.
CorrectionChange replaceReading(Cave& cave, const CaveStation& leg, CorrectionKind reading,
                                double value, std::string reason, LocalDateTime time);
// Splits a survey at one of its stations with legs on both sides: the stations from there on
// become a new survey, named `name` or SURVEY_2, SURVEY_3, ... after the section's first survey,
// numbered from 0 and tied to the station split at; ties and the fix on the stations after it
// move to the new survey. Its details start as the split survey's.
CorrectionChange splitSurvey(Cave& cave, const CaveStation& station,
                             const std::optional<std::string>& name, std::string reason,
                             LocalDateTime time);
// Takes a drop or a replaced reading of the leg back; the leg then reads as its transfer says.
CorrectionChange removeCorrection(Cave& cave, CorrectionKind kind, const CaveStation& leg);
// Takes back the split that made the survey: its stations, ties and fix move back.
CorrectionChange removeSplit(Cave& cave, std::string_view survey);

// What a note's change did: the station as the cave names it, the note before and after.
struct NoteChange {
  CaveStation station;
  std::optional<StationNote> before;
  std::optional<StationNote> after;
};
// Writes the note on the station, in place of one it had.
NoteChange noteStation(Cave& cave, const CaveStation& station, NoteKind kind, std::string text,
                       LocalDateTime time);
NoteChange removeNote(Cave& cave, const CaveStation& station);

// Whether the cave holds any correction or note.
bool hasCorrections(const Cave& cave);

}  // namespace korbi
