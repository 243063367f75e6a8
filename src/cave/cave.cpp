#include "cave/cave.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "base/paths.h"
#include "base/utf8.h"
#include "cave/joinedgroups.h"
#include "geometry/uniquenames.h"

namespace korbi {
namespace {

CaveError refused(const std::string& message) {
  return CaveError(CaveError::Kind::Refused, message);
}

// A station of a section as recorded: the section's place in the cave and the station's number
// in it.
using RecordedStation = std::pair<std::size_t, std::size_t>;

bool isDropped(const CaveSection& section, std::size_t leg) {
  return std::any_of(
      section.corrections.begin(), section.corrections.end(),
      [&](const CaveCorrection& c) { return c.kind == CorrectionKind::Drop && c.at == leg; });
}

// The leg whose two ends the ties and dropped legs make one point, as words, or nothing.
std::optional<std::string> legMadeOnePoint(const Cave& cave, const std::vector<CavePart>& parts) {
  std::map<RecordedStation, std::size_t> index;
  std::vector<std::pair<std::size_t, std::size_t>> joins;
  const auto join = [&](const RecordedStation& a, const RecordedStation& b) {
    const std::size_t i = index.emplace(a, index.size()).first->second;
    const std::size_t j = index.emplace(b, index.size()).first->second;
    joins.emplace_back(i, j);
  };
  for (const CaveTie& tie : cave.ties) {
    const CavePart* a = findPart(parts, tie.first.survey);
    const CavePart* b = findPart(parts, tie.second.survey);
    if (a == nullptr || b == nullptr) continue;
    join({a->section, a->first + tie.first.number}, {b->section, b->first + tie.second.number});
  }
  bool drops = false;
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    for (const CaveCorrection& c : cave.sections[s].corrections) {
      if (c.kind != CorrectionKind::Drop) continue;
      join({s, c.at}, {s, c.at + 1});
      drops = true;
    }
  }
  JoinedGroups points(index.size());
  for (const auto& [i, j] : joins) points.join(i, j);
  // Both ends of such a leg are stations of one section in one point.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> numbers;
  for (const auto& [station, i] : index) {
    numbers[{points.groupOf(i), station.first}].push_back(station.second);
  }
  for (auto& [point, list] : numbers) {
    std::sort(list.begin(), list.end());
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i] != list[i - 1] + 1 || isDropped(cave.sections[point.second], list[i - 1])) {
        continue;
      }
      const CaveStation from = legNamedNow(parts, point.second, list[i - 1]);
      const CaveStation to{from.survey, from.number + 1};
      return std::string(drops ? "the ties and dropped legs" : "the ties") + " would make " +
             stationText(from) + " and " + stationText(to) + ", the two ends of one leg, one point";
    }
  }
  return std::nullopt;
}

CaveTie orderedTie(CaveStation a, CaveStation b) {
  if (b < a) std::swap(a, b);
  return {std::move(a), std::move(b)};
}

}  // namespace

std::string stationText(const CaveStation& station) {
  return station.survey + "." + std::to_string(station.number);
}

std::optional<std::string> detailsProblem(const SectionDetails& details) {
  std::string checked;
  if (!decodeUtf8(details.team, checked, false)) return "the team is not UTF-8 text";
  return detailsProblem(ExportDetails{"", details.team, details.declination, details.waterLevel});
}

std::string exactNumber(double value) {
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

bool CaveFix::operator==(const CaveFix& other) const {
  if (station != other.station || at.has_value() != other.at.has_value()) return false;
  return !at ||
         (at->east == other.at->east && at->north == other.at->north && at->up == other.at->up);
}

bool comesBefore(const CaveSection& a, const CaveSection& b) {
  if (a.date != b.date) return a.date < b.date;
  if (a.survey != b.survey) return a.survey < b.survey;
  return a.block < b.block;
}

const CaveSection* findSurvey(const Cave& cave, std::string_view survey) {
  for (const CaveSection& section : cave.sections) {
    if (equalIgnoringCase(section.survey, survey)) return &section;
  }
  return nullptr;
}

namespace {

// A station a text names, located in its part.
struct Located {
  const CavePart* part = nullptr;
  std::size_t number = 0;
  CaveStation station() const { return {part->survey, number}; }
  std::size_t recorded() const { return part->first + number; }
};

Located locateStation(const std::vector<CavePart>& parts, std::string_view text) {
  const std::size_t dot = text.rfind('.');
  const std::string quoted = "'" + std::string(text) + "'";
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) {
    throw refused(quoted + " is no station: a station is SURVEY.N, as in A01.0");
  }
  const std::string_view survey = text.substr(0, dot);
  const std::string_view digits = text.substr(dot + 1);
  std::size_t number = 0;
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (problem != std::errc() || end != digits.data() + digits.size() ||
      !std::isdigit(static_cast<unsigned char>(digits.front()))) {
    throw refused(quoted +
                  " is no station: after the survey's name comes the station's number, "
                  "as in A01.0");
  }
  const CavePart* part = findPart(parts, survey);
  if (part == nullptr) {
    throw refused("no survey " + std::string(survey) + " in the cave (cave show lists them)");
  }
  if (part->legs == 0) {
    throw refused(part->survey + " has no legs, so no stations");
  }
  if (number > part->legs) {
    throw refused(part->survey + " has the stations 0 to " + std::to_string(part->legs) +
                  ": there is no station " + stationText({part->survey, number}));
  }
  return {part, number};
}

Located locateLeg(const std::vector<CavePart>& parts, std::string_view text) {
  const Located found = locateStation(parts, text);
  if (found.number == found.part->legs) {
    throw refused(stationText(found.station()) + " is the last station of " + found.part->survey +
                  ", where no leg starts: a leg is named by the station it starts from, " +
                  found.part->survey + ".0 to " + found.part->survey + "." +
                  std::to_string(found.part->legs - 1));
  }
  return found;
}

// "A01 leg 5 (A01.5 to A01.6)".
std::string legText(const CaveStation& leg) {
  return leg.survey + " leg " + std::to_string(leg.number) + " (" + stationText(leg) + " to " +
         stationText({leg.survey, leg.number + 1}) + ")";
}

bool isSurveyNameText(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Why the text cannot be kept as a reason or a note ("the reason is empty"), or nothing.
std::optional<std::string> textProblem(const std::string& text, const std::string& what) {
  if (text.find_first_not_of(" \t") == std::string::npos) return what + " is empty";
  std::string checked;
  if (!decodeUtf8(text, checked, false)) return what + " is not UTF-8 text";
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7F;
      })) {
    return what + " holds a line break or another control character: it must be one line";
  }
  return std::nullopt;
}

// Why the value cannot replace that reading, or nothing.
std::optional<std::string> valueProblem(CorrectionKind kind, double value) {
  const DetailRange* range = readingRange(kind);
  if (range == nullptr || withinRange(value, *range)) return std::nullopt;
  return "the " + correctionWords(kind) + " " + exactNumber(value) + " is not " +
         describeRange(*range);
}

bool correctionBefore(const CaveCorrection& a, const CaveCorrection& b) {
  return a.at != b.at ? a.at < b.at : a.kind < b.kind;
}

void insertCorrection(CaveSection& section, CaveCorrection correction) {
  auto& list = section.corrections;
  list.insert(std::upper_bound(list.begin(), list.end(), correction, correctionBefore),
              std::move(correction));
}

// Refuses the changed cave when its ties, fix, corrections or notes no longer fit.
void checkChanged(const Cave& changed) {
  if (auto problem = correctionsProblem(changed)) throw refused(*problem);
  if (auto problem = tiesAndFixProblem(changed)) throw refused(*problem);
}

std::vector<std::string> surveyNames(const std::vector<CavePart>& parts) {
  std::vector<std::string> names;
  for (const CavePart& part : parts) names.push_back(part.survey);
  return names;
}

// Renames the stations of the ties and fix that `rename` maps, keeping the ties in order and
// dropping those left with one station or given twice; says what it did in `change`.
template <typename Rename>
void renameStations(Cave& cave, CorrectionChange& change, Rename rename) {
  std::vector<CaveTie> ties;
  for (const CaveTie& tie : cave.ties) {
    const CaveTie renamed = orderedTie(rename(tie.first), rename(tie.second));
    if (renamed.first == renamed.second ||
        std::find(ties.begin(), ties.end(), renamed) != ties.end()) {
      change.dropped.push_back(tie);
      continue;
    }
    if (!(renamed == tie)) change.moved.push_back({tie, renamed});
    ties.push_back(renamed);
  }
  std::sort(ties.begin(), ties.end());
  ties.erase(std::unique(ties.begin(), ties.end()), ties.end());
  cave.ties = std::move(ties);
  if (cave.fix) {
    const CaveStation renamed = rename(cave.fix->station);
    if (renamed != cave.fix->station) {
      change.movedFix = MovedStation{cave.fix->station, renamed};
      cave.fix->station = renamed;
    }
  }
}

}  // namespace

bool isSurveyName(std::string_view text) { return isSurveyNameText(text); }

// The part holding the section's recorded station (the earlier one where two parts meet), or
// nullptr.
static const CavePart* partHolding(const std::vector<CavePart>& parts, std::size_t section,
                                   std::size_t station) {
  for (const CavePart& part : parts) {
    if (part.section == section && station >= part.first && station <= part.first + part.legs) {
      return &part;
    }
  }
  return nullptr;
}

CaveStation stationNamedNow(const std::vector<CavePart>& parts, std::size_t section,
                            std::size_t station) {
  const CavePart* part = partHolding(parts, section, station);
  return part == nullptr ? CaveStation{"?", station}
                         : CaveStation{part->survey, station - part->first};
}

CaveStation legNamedNow(const std::vector<CavePart>& parts, std::size_t section, std::size_t leg) {
  for (const CavePart& part : parts) {
    if (part.section == section && leg >= part.first && leg < part.first + part.legs) {
      return {part.survey, leg - part.first};
    }
  }
  return {"?", leg};
}

std::string_view correctionWord(CorrectionKind kind) {
  switch (kind) {
    case CorrectionKind::Drop:
      return "drop";
    case CorrectionKind::Length:
      return "length";
    case CorrectionKind::Heading:
      return "heading";
    case CorrectionKind::DepthIn:
      return "depth-in";
    case CorrectionKind::DepthOut:
      return "depth-out";
    case CorrectionKind::Split:
      return "split";
  }
  return "";
}

std::optional<CorrectionKind> correctionKindNamed(std::string_view word) {
  for (const CorrectionKind kind :
       {CorrectionKind::Drop, CorrectionKind::Length, CorrectionKind::Heading,
        CorrectionKind::DepthIn, CorrectionKind::DepthOut, CorrectionKind::Split}) {
    if (equalIgnoringCase(word, correctionWord(kind))) return kind;
  }
  return std::nullopt;
}

std::string correctionWords(CorrectionKind kind) {
  std::string words(correctionWord(kind));
  std::replace(words.begin(), words.end(), '-', ' ');
  return words;
}

bool replacesReading(CorrectionKind kind) {
  return kind != CorrectionKind::Drop && kind != CorrectionKind::Split;
}

double keptReading(CorrectionKind kind, double value) {
  const double per = kind == CorrectionKind::Heading ? 10 : 100;
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return value;
  return static_cast<double>(std::llround(value * per)) / per + 0.0;
}

const DetailRange* readingRange(CorrectionKind kind) {
  switch (kind) {
    case CorrectionKind::Heading:
      return &kHeadingRange;
    case CorrectionKind::Length:
      return &kLengthRange;
    case CorrectionKind::DepthIn:
    case CorrectionKind::DepthOut:
      return &kDepthRange;
    default:
      return nullptr;
  }
}

std::string_view noteWord(NoteKind kind) {
  switch (kind) {
    case NoteKind::Lead:
      return "lead";
    case NoteKind::TieOff:
      return "tie-off";
    case NoteKind::Text:
      break;
  }
  return "text";
}

std::optional<NoteKind> noteKindNamed(std::string_view word) {
  for (const NoteKind kind : {NoteKind::Lead, NoteKind::TieOff, NoteKind::Text}) {
    if (word == noteWord(kind)) return kind;
  }
  return std::nullopt;
}

std::vector<CavePart> caveParts(const Cave& cave) {
  std::vector<CavePart> parts;
  parts.reserve(cave.sections.size());
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    const CaveSection& section = cave.sections[s];
    CavePart part{s, section.survey, 0, 0, section.details, std::nullopt};
    for (std::size_t i = 0; i < section.corrections.size(); ++i) {
      const CaveCorrection& c = section.corrections[i];
      if (c.kind != CorrectionKind::Split || c.at <= part.first || c.at >= section.legs) continue;
      part.legs = c.at - part.first;
      parts.push_back(std::move(part));
      part = CavePart{s, c.survey, c.at, 0, c.details, i};
    }
    part.legs = section.legs - part.first;
    parts.push_back(std::move(part));
  }
  return parts;
}

const CavePart* findPart(const std::vector<CavePart>& parts, std::string_view survey) {
  for (const CavePart& part : parts) {
    if (equalIgnoringCase(part.survey, survey)) return &part;
  }
  return nullptr;
}

CaveStation parseStation(const Cave& cave, std::string_view text) {
  return locateStation(caveParts(cave), text).station();
}

CaveStation parseLeg(const Cave& cave, std::string_view text) {
  return locateLeg(caveParts(cave), text).station();
}

std::optional<std::string> tiesAndFixProblem(const Cave& cave) {
  const std::vector<CavePart> parts = caveParts(cave);
  const auto stationProblem = [&](const CaveStation& station) -> std::optional<std::string> {
    const CavePart* part = findPart(parts, station.survey);
    if (part == nullptr || part->survey != station.survey) {
      return "the station " + stationText(station) + " names no survey of the cave";
    }
    if (part->legs == 0 || station.number > part->legs) {
      return "the station " + stationText(station) + " is not one of " + part->survey +
             (part->legs == 0 ? ", which has no legs"
                              : "'s stations 0 to " + std::to_string(part->legs));
    }
    return std::nullopt;
  };
  std::set<CaveTie> seen;
  for (const CaveTie& tie : cave.ties) {
    for (const CaveStation& station : {tie.first, tie.second}) {
      if (auto problem = stationProblem(station)) return problem;
    }
    if (tie.first == tie.second) {
      return "the station " + stationText(tie.first) + " is tied to itself";
    }
    if (!seen.insert(orderedTie(tie.first, tie.second)).second) {
      return "the tie " + stationText(tie.first) + " = " + stationText(tie.second) +
             " is there twice";
    }
  }
  if (auto problem = legMadeOnePoint(cave, parts)) return problem;
  if (cave.fix) {
    if (auto problem = stationProblem(cave.fix->station)) return "the fix: " + *problem;
  }
  return std::nullopt;
}

std::optional<std::string> correctionsProblem(const Cave& cave) {
  std::set<std::string> names;
  for (const CaveSection& section : cave.sections) names.insert(lowerCase(section.survey));
  for (const CaveSection& section : cave.sections) {
    const std::string where = section.survey + ": ";
    for (std::size_t i = 0; i < section.corrections.size(); ++i) {
      const CaveCorrection& c = section.corrections[i];
      const std::string what = std::string(correctionWord(c.kind));
      if (i > 0 && !correctionBefore(section.corrections[i - 1], c)) {
        return where + "the " + what + " correction at " + std::to_string(c.at) +
               " is there twice, or out of order";
      }
      if (c.kind == CorrectionKind::Split) {
        if (c.at == 0 || c.at >= section.legs) {
          return where + "a split at station " + std::to_string(c.at) +
                 ", where the section does not have legs on both sides";
        }
        if (!isSurveyNameText(c.survey)) {
          return where + "the split's survey name \"" + c.survey +
                 "\" is not a survey name (letters, digits and _)";
        }
        if (!names.insert(lowerCase(c.survey)).second) {
          return where + "the split's survey name " + c.survey +
                 " is taken by another survey (names differ in more than letter case)";
        }
        if (auto problem = detailsProblem(c.details)) {
          return where + "the details of the split-off " + c.survey + ": " + *problem;
        }
      } else if (c.at >= section.legs) {
        return where + "a " + what + " correction of leg " + std::to_string(c.at) +
               ", which the section does not have";
      }
      if (replacesReading(c.kind)) {
        if (auto problem = valueProblem(c.kind, c.value)) return where + *problem;
        if (isDropped(section, c.at)) {
          return where + "leg " + std::to_string(c.at) + " is dropped and has its " + what +
                 " replaced too";
        }
      }
      if (auto problem = textProblem(c.reason, "the reason")) {
        return where + "the " + what + " correction at " + std::to_string(c.at) + ": " + *problem;
      }
    }
    for (std::size_t i = 0; i < section.notes.size(); ++i) {
      const StationNote& note = section.notes[i];
      if (note.station > section.legs || (section.legs == 0)) {
        return where + "a note on station " + std::to_string(note.station) +
               ", which the section does not have";
      }
      if (i > 0 && section.notes[i - 1].station >= note.station) {
        return where + "station " + std::to_string(note.station) +
               " has two notes, or the notes are out of order";
      }
      if (auto problem = textProblem(note.text, "the note")) {
        return where + "station " + std::to_string(note.station) + ": " + *problem;
      }
    }
  }
  // Every survey keeps a leg.
  for (const CavePart& part : caveParts(cave)) {
    const CaveSection& section = cave.sections[part.section];
    if (part.legs == 0) continue;
    bool kept = false;
    for (std::size_t leg = part.first; leg < part.first + part.legs && !kept; ++leg) {
      kept = !isDropped(section, leg);
    }
    if (!kept) return part.survey + " would be left without a leg: every one of its legs dropped";
  }
  return std::nullopt;
}

bool hasCorrections(const Cave& cave) {
  return std::any_of(cave.sections.begin(), cave.sections.end(), [](const CaveSection& s) {
    return !s.corrections.empty() || !s.notes.empty();
  });
}

TieChange tieStations(Cave& cave, std::string_view first, std::string_view second) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CaveStation a = locateStation(parts, first).station();
  const CaveStation b = locateStation(parts, second).station();
  if (a == b) throw refused("a station cannot be tied to itself: " + stationText(a));
  const CaveTie tie = orderedTie(a, b);
  if (std::find(cave.ties.begin(), cave.ties.end(), tie) != cave.ties.end()) {
    throw refused("the tie " + stationText(tie.first) + " = " + stationText(tie.second) +
                  " is there already");
  }
  Cave changed = cave;
  changed.ties.insert(std::upper_bound(changed.ties.begin(), changed.ties.end(), tie), tie);
  if (auto problem = legMadeOnePoint(changed, parts)) throw refused(*problem);
  cave = std::move(changed);
  return {tie};
}

TieChange untieStations(Cave& cave, std::string_view first, std::string_view second) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CaveTie tie =
      orderedTie(locateStation(parts, first).station(), locateStation(parts, second).station());
  const auto found = std::find(cave.ties.begin(), cave.ties.end(), tie);
  if (found == cave.ties.end()) {
    throw refused("there is no tie " + stationText(tie.first) + " = " + stationText(tie.second) +
                  " (cave show lists the ties)");
  }
  cave.ties.erase(found);
  return {tie};
}

FixChange fixStation(Cave& cave, std::string_view station, std::optional<Position> at) {
  CaveFix fix{parseStation(cave, station), at};
  if (at) {
    for (const auto& [value, what] : {std::pair{at->east, "east"}, std::pair{at->north, "north"},
                                      std::pair{at->up, "altitude"}}) {
      if (!withinRange(value, kCoordinateRange)) {
        throw refused(std::string("the ") + what + " " + exactNumber(value) + " is not " +
                      describeRange(kCoordinateRange));
      }
    }
  }
  FixChange change{fix, cave.fix};
  cave.fix = std::move(fix);
  return change;
}

RemoveChange removeSurvey(Cave& cave, std::string_view survey) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CavePart* part = findPart(parts, survey);
  if (part == nullptr) {
    throw refused("no survey " + std::string(survey) + " in the cave (cave show lists them)");
  }
  const CaveSection& section = cave.sections[part->section];
  if (part->split) {
    throw refused(part->survey + " was split off " + section.survey +
                  ": remove the section by that name, or take the split back");
  }
  RemoveChange change;
  change.section = section;
  std::set<std::string> names;
  for (const CavePart& p : parts) {
    if (p.section == part->section) names.insert(p.survey);
  }
  const std::size_t index = part->section;
  cave.sections.erase(cave.sections.begin() + static_cast<std::ptrdiff_t>(index));
  std::erase_if(cave.ties, [&](const CaveTie& tie) {
    const bool named = names.count(tie.first.survey) || names.count(tie.second.survey);
    if (named) change.ties.push_back(tie);
    return named;
  });
  if (cave.fix && names.count(cave.fix->station.survey)) {
    cave.fix.reset();
    change.fixRemoved = true;
  }
  return change;
}

DetailsChange changeDetails(Cave& cave, std::string_view survey, const DetailsRequest& request) {
  const std::vector<CavePart> parts = caveParts(cave);
  const CavePart* part = findPart(parts, survey);
  if (part == nullptr) {
    throw refused("no survey " + std::string(survey) + " in the cave (cave show lists them)");
  }
  CaveSection& section = cave.sections[part->section];
  SectionDetails& details =
      part->split ? section.corrections[*part->split].details : section.details;
  DetailsChange change{part->survey, details, details};
  if (request.waterLevel) change.after.waterLevel = *request.waterLevel;
  if (request.declination) change.after.declination = *request.declination;
  if (request.team) change.after.team = *request.team;
  if (auto problem = detailsProblem(change.after)) throw refused(*problem);
  details = change.after;
  return change;
}

CorrectionChange dropLeg(Cave& cave, std::string_view leg, std::string reason, LocalDateTime time) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateLeg(parts, leg);
  const CaveStation target = found.station();
  const CaveSection& section = cave.sections[found.part->section];
  const std::size_t at = found.recorded();
  if (isDropped(section, at)) throw refused(legText(target) + " is dropped already");
  for (const CaveCorrection& c : section.corrections) {
    if (c.at == at && replacesReading(c.kind)) {
      throw refused(legText(target) + " has its " + std::string(correctionWord(c.kind)) +
                    " replaced: take that correction back before dropping the leg");
    }
  }
  if (auto problem = textProblem(reason, "the reason")) throw refused(*problem);
  CorrectionChange change;
  change.correction = {CorrectionKind::Drop, at, 0, "", {}, std::move(reason), time};
  change.target = target;
  Cave changed = cave;
  insertCorrection(changed.sections[found.part->section], change.correction);
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange replaceReading(Cave& cave, std::string_view leg, CorrectionKind reading,
                                double value, std::string reason, LocalDateTime time) {
  if (!replacesReading(reading)) {
    throw refused(std::string(correctionWord(reading)) + " is no reading of a leg");
  }
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateLeg(parts, leg);
  const CaveStation target = found.station();
  const std::size_t at = found.recorded();
  const double kept = keptReading(reading, value);
  if (auto problem = valueProblem(reading, kept)) throw refused(*problem);
  Cave changed = cave;
  CaveSection& section = changed.sections[found.part->section];
  if (isDropped(section, at)) {
    throw refused(legText(target) + " is dropped: take the drop back before correcting it");
  }
  if (auto problem = textProblem(reason, "the reason")) throw refused(*problem);
  CorrectionChange change;
  change.target = target;
  change.correction = {reading, at, kept, "", {}, std::move(reason), time};
  const auto same =
      std::find_if(section.corrections.begin(), section.corrections.end(),
                   [&](const CaveCorrection& c) { return c.kind == reading && c.at == at; });
  if (same != section.corrections.end()) {
    change.replaced = *same;
    section.corrections.erase(same);
  }
  insertCorrection(section, change.correction);
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange splitSurvey(Cave& cave, std::string_view station,
                             const std::optional<std::string>& name, std::string reason,
                             LocalDateTime time) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateStation(parts, station);
  const CavePart& part = *found.part;
  if (part.legs < 2) {
    throw refused(part.survey + " has one leg: a split needs legs on both sides");
  }
  if (found.number == 0 || found.number == part.legs) {
    throw refused("a split needs legs on both sides: split " + part.survey + " at one of " +
                  part.survey + ".1 to " + part.survey + "." + std::to_string(part.legs - 1));
  }
  if (auto problem = textProblem(reason, "the reason")) throw refused(*problem);
  const std::vector<std::string> taken = surveyNames(parts);
  std::string survey;
  if (name) {
    if (!isSurveyNameText(*name)) {
      throw refused("'" + *name + "' is no survey name: letters, digits and _ only");
    }
    if (const CavePart* other = findPart(parts, *name)) {
      throw refused("the survey name " + *name + " is taken by " + other->survey);
    }
    survey = *name;
  } else {
    const std::string& base = cave.sections[part.section].survey;
    survey = uniqueNames({base}, taken, [](const std::string& b, int n) {
               return n == 1 ? b : b + "_" + std::to_string(n);
             }).front();
  }
  CorrectionChange change;
  change.target = found.station();
  change.correction = {CorrectionKind::Split, found.recorded(),  0,   survey,
                       part.details,          std::move(reason), time};
  Cave changed = cave;
  insertCorrection(changed.sections[part.section], change.correction);
  const std::size_t at = found.number;
  renameStations(changed, change, [&](const CaveStation& s) {
    return s.survey == part.survey && s.number > at ? CaveStation{survey, s.number - at} : s;
  });
  const CaveTie tie = orderedTie(found.station(), {survey, 0});
  changed.ties.insert(std::upper_bound(changed.ties.begin(), changed.ties.end(), tie), tie);
  change.tie = tie;
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

CorrectionChange removeCorrection(Cave& cave, CorrectionKind kind, std::string_view target) {
  const std::vector<CavePart> parts = caveParts(cave);
  CorrectionChange change;
  Cave changed = cave;
  if (kind == CorrectionKind::Split) {
    const CavePart* part = findPart(parts, target);
    if (part == nullptr) {
      throw refused("no survey " + std::string(target) + " in the cave (cave show lists them)");
    }
    if (!part->split) {
      throw refused(part->survey +
                    " was not split off a section: a split is taken back by the name of the "
                    "survey it made");
    }
    const CavePart& before = *(part - 1);
    const std::size_t offset = part->first - before.first;
    CaveSection& section = changed.sections[part->section];
    change.correction = section.corrections[*part->split];
    change.target = {before.survey, offset};
    section.corrections.erase(section.corrections.begin() +
                              static_cast<std::ptrdiff_t>(*part->split));
    renameStations(changed, change, [&](const CaveStation& s) {
      return s.survey == part->survey ? CaveStation{before.survey, s.number + offset} : s;
    });
  } else {
    const Located found = locateLeg(parts, target);
    change.target = found.station();
    CaveSection& section = changed.sections[found.part->section];
    const auto same = std::find_if(
        section.corrections.begin(), section.corrections.end(),
        [&](const CaveCorrection& c) { return c.kind == kind && c.at == found.recorded(); });
    if (same == section.corrections.end()) {
      throw refused(legText(change.target) +
                    (kind == CorrectionKind::Drop
                         ? std::string(" is not dropped")
                         : " has no " + std::string(correctionWord(kind)) + " correction") +
                    " (cave show lists the corrections)");
    }
    change.correction = *same;
    section.corrections.erase(same);
  }
  checkChanged(changed);
  cave = std::move(changed);
  return change;
}

NoteChange noteStation(Cave& cave, std::string_view station, NoteKind kind, std::string text,
                       LocalDateTime time) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateStation(parts, station);
  if (auto problem = textProblem(text, "the note")) throw refused(*problem);
  NoteChange change{found.station(), std::nullopt, std::nullopt};
  StationNote note{found.recorded(), kind, std::move(text), time};
  auto& notes = cave.sections[found.part->section].notes;
  const auto at = std::lower_bound(
      notes.begin(), notes.end(), note.station,
      [](const StationNote& n, std::size_t station) { return n.station < station; });
  if (at != notes.end() && at->station == note.station) {
    change.before = *at;
    *at = note;
  } else {
    notes.insert(at, note);
  }
  change.after = std::move(note);
  return change;
}

NoteChange removeNote(Cave& cave, std::string_view station) {
  const std::vector<CavePart> parts = caveParts(cave);
  const Located found = locateStation(parts, station);
  auto& notes = cave.sections[found.part->section].notes;
  const auto at = std::find_if(notes.begin(), notes.end(),
                               [&](const StationNote& n) { return n.station == found.recorded(); });
  if (at == notes.end()) {
    throw refused(stationText(found.station()) + " has no note (cave show lists the notes)");
  }
  NoteChange change{found.station(), *at, std::nullopt};
  notes.erase(at);
  return change;
}

}  // namespace korbi
