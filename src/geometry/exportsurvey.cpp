/*
 * Turns a list of sections into the legs and station positions that the exports write, and answers
 * questions about the result. exportSurveyOf gets its names from surveyNamesFor and hands each
 * section to exportSectionOf, which builds the legs through legOf and then sums their vectors into
 * stations. Readings are first brought to whole hundredths or tenths and the details to their
 * written decimals, so positions rest on the rounded numbers. Legs, corrections, stations and
 * flags are matched by the shot's position in its section, which stays the same when a dropped
 * shot or closing EOC has no leg.
 */
#include "geometry/exportsurvey.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "geometry/exporttext.h"
#include "geometry/legchecks.h"
#include "geometry/uniquenames.h"

namespace korbi {
namespace {

// The value as the files write it, so that the geometry uses the same number as every reader.
double asWritten(const std::string& text) {
  // Stays 0 if the text does not start with a number, as from_chars then leaves it untouched.
  double written = 0;
  std::from_chars(text.data(), text.data() + text.size(), written);
  return written;
}

// Writes a number for an error message, including the values that fixed() refuses with an
// exception: infinities, NaN and magnitudes from 1e15 up.
std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

ExportLeg legOf(const Shot& shot, std::size_t position, double declination) {
  ExportLeg leg;
  leg.shot = position;
  leg.vertical = depthChangeExceedsLength(shot);
  leg.bearing = wrapTenths(shot.headingOut);
  // The subtraction is done in whole hundredths, so no binary fraction creeps in: depth in 10.00
  // and out 12.50 give 1000 - 1250 = -250, a rise of -2.50.
  const std::int64_t rise = hundredths(shot.depthIn) - hundredths(shot.depthOut);
  const std::int64_t length = std::llabs(hundredths(shot.length));
  leg.rise = static_cast<double>(rise) / 100;
  leg.vector.up = leg.rise;
  // A vertical leg leaves here with east and north still 0. This also keeps the root below from a
  // negative argument: length 2.00 with rise 3.00 would give 4 - 9 and a NaN position.
  if (leg.vertical) {
    leg.tape = static_cast<double>(std::llabs(rise)) / 100;
    return leg;
  }
  leg.tape = static_cast<double>(length) / 100;
  // The tape is the slope length, so its horizontal part follows from Pythagoras: tape 5.00 and
  // rise 3.00 give 4.00.
  const double horizontal = std::sqrt(leg.tape * leg.tape - leg.rise * leg.rise);
  const double angle =
      (static_cast<double>(leg.bearing) / 10 + declination) * std::numbers::pi / 180;
  // Bearings run clockwise from north, hence the sine for east and the cosine for north: bearing
  // 900 with no declination points due east.
  leg.vector.east = horizontal * std::sin(angle);
  leg.vector.north = horizontal * std::cos(angle);
  return leg;
}

}  // namespace

bool withinRange(double value, const DetailRange& range) {
  if (!std::isfinite(value)) return false;
  return range.open ? value > range.lowest && value < range.highest
                    : value >= range.lowest && value <= range.highest;
}

std::string describeRange(const DetailRange& range) {
  const std::string lowest = shortNumber(range.lowest);
  const std::string highest = shortNumber(range.highest);
  const std::string unit(range.unit);
  return range.open ? "more than " + lowest + " and less than " + highest + " " + unit
                    : "from " + lowest + " to " + highest + " " + unit;
}

// Reports one problem at a time, the declination before the water level.
std::optional<std::string> detailsProblem(const ExportDetails& details) {
  if (!withinRange(details.declination, kDeclinationRange)) {
    return "the declination " + numberText(details.declination) + " is not " +
           describeRange(kDeclinationRange);
  }
  if (!withinRange(details.waterLevel, kWaterLevelRange)) {
    return "the water level " + numberText(details.waterLevel) + " is not " +
           describeRange(kWaterLevelRange);
  }
  return std::nullopt;
}

std::vector<std::string> surveyNamesFor(const SectionList& list) {
  std::vector<std::string> bases;
  bases.reserve(list.sections.size());
  for (const auto& section : list.sections) bases.push_back(surveyBase(section->name));
  // The result is in the order of the sections, which exportSurveyOf relies on when it pairs names
  // and sections by index.
  return uniqueNames(bases, {}, [](const std::string& base, int n) {
    return n == 1 ? base : base + "_" + std::to_string(n);
  });
}

bool isClosingEoc(const Section& section, std::size_t shot) {
  // The size test comes first, so a shot past the end is answered without being read.
  return shot + 1 == section.shots.size() && isUncheckedEoc(section.shots[shot]);
}

ExportSection exportSectionOf(std::string survey, std::shared_ptr<const Section> section,
                              const ExportDetails& details,
                              std::vector<ShotCorrection> corrections) {
  ExportSection out;
  out.survey = std::move(survey);
  out.details = details;
  out.corrections = std::move(corrections);
  // Takes the declination through its text of at most nine decimals and back. plainNumber throws
  // std::domain_error for a value that is not finite.
  const double declination = asWritten(plainNumber(details.declination, 0));
  const std::size_t shots = section->shots.size();
  out.legs.reserve(shots);
  for (std::size_t k = 0; k < shots; ++k) {
    // dropped() reads out.corrections, so the corrections must have been moved in before this
    // loop.
    if (isClosingEoc(*section, k) || out.dropped(k)) continue;
    out.legs.push_back(legOf(section->shots[k], k, declination));
  }
  // With no leg there is no depth to start from, and the stations stay empty even if the section
  // has dropped shots.
  if (!out.legs.empty()) {
    // Station 0 lies at the depth the first leg read there; a dropped first leg's reading is
    // not trusted, and its second station is the same point.
    const double depth =
        static_cast<double>(hundredths(section->shots[out.legs.front().shot].depthIn)) / 100;
    Position station{0, 0, asWritten(plainNumber(details.waterLevel, 0)) - depth};
    // Having a leg proves there is at least one shot, so shots - 1 cannot wrap. Three shots give
    // four stations, or three when the last shot is a closing EOC.
    const std::size_t last = isClosingEoc(*section, shots - 1) ? shots - 1 : shots;
    out.stations.reserve(last + 1);
    out.stations.push_back(station);
    // A dropped leg leaves its second station where its first is.
    auto leg = out.legs.begin();
    // Steps through shots and legs together; the legs are in shot order, so one iterator is
    // enough. With shot 1 of three dropped, the legs are 0 and 2, and station 2 repeats station 1.
    for (std::size_t k = 0; k < last; ++k) {
      if (leg != out.legs.end() && leg->shot == k) {
        station.east += leg->vector.east;
        station.north += leg->vector.north;
        station.up += leg->vector.up;
        ++leg;
      }
      out.stations.push_back(station);
    }
  }
  // Moved last, because the code above still reads the section through this pointer.
  out.section = std::move(section);
  return out;
}

const std::string& ExportSection::correctionText(std::size_t shot) const {
  // Gives the empty answer a lifetime beyond the call, since the method returns a reference.
  static const std::string none;
  return shot < corrections.size() ? corrections[shot].text : none;
}

std::string noteBody(const ExportNote& note) {
  switch (note.kind) {
    case NoteKind::Lead:
      return "lead: " + note.text;
    case NoteKind::TieOff:
      return "tie-off: " + note.text;
    case NoteKind::Text:
      break;
  }
  return note.text;
}

std::string noteText(const ExportNote& note) {
  return "station " + std::to_string(note.station) + (note.kind == NoteKind::Text ? ": " : ", ") +
         noteBody(note);
}

bool hasCorrectionsOrNotes(const ExportSurvey& survey) {
  return std::any_of(survey.sections.begin(), survey.sections.end(), [](const ExportSection& s) {
    // An entry in corrections is not enough by itself: one that is neither dropped nor has text
    // stands for a shot as recorded.
    return !s.notes.empty() ||
           std::any_of(s.corrections.begin(), s.corrections.end(),
                       [](const ShotCorrection& c) { return c.dropped || !c.text.empty(); });
  });
}

std::vector<StationTie> pointJoins(const ExportSurvey& survey) {
  std::vector<StationTie> joins = survey.ties;
  for (std::size_t i = 0; i < survey.sections.size(); ++i) {
    const ExportSection& section = survey.sections[i];
    for (std::size_t k = 0; k < section.corrections.size(); ++k) {
      // Dropped shot 4 of section 1 ties its station 4 to its station 5.
      if (section.corrections[k].dropped) joins.push_back({{i, k}, {i, k + 1}});
    }
  }
  return joins;
}

std::vector<LegFlag> legFlagsOf(const ExportSection& section) {
  const Section& shots = *section.section;
  std::vector<bool> dropped(section.corrections.size());
  for (std::size_t k = 0; k < dropped.size(); ++k) dropped[k] = section.corrections[k].dropped;
  std::vector<LegFlag> byShot(shots.shots.size());
  for (LegFlag& flag : checkLegs(shots, section.checks, dropped)) {
    // A flag counts shots from 1 while byShot is indexed from 0. Shots for which checkLegs returns
    // no flag keep a default one.
    byShot[flag.shot - 1] = std::move(flag);
  }
  // Runs after the flags are moved in, since that move replaces a whole entry and would wipe out
  // the correction text. Both sizes bound the loop because corrections may be shorter than the
  // shots, or empty.
  for (std::size_t k = 0; k < section.corrections.size() && k < byShot.size(); ++k) {
    if (section.corrections[k].text.empty()) continue;
    byShot[k].shot = k + 1;
    byShot[k].correction = section.corrections[k].text;
  }
  return byShot;
}

std::string_view heightRule(const ExportSurvey& survey) {
  return survey.joined() ? kJoinedHeightRule : kHeightRule;
}

ExportSurvey exportSurveyOf(const SectionList& list, const ExportDetails& details) {
  ExportSurvey survey;
  survey.cave = details.cave;
  const std::vector<std::string> names = surveyNamesFor(list);
  survey.sections.reserve(list.sections.size());
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    // Each section gets the same details and no corrections. joinedName stays empty, so the survey
    // is not joined and every section keeps its own fixed station 0.
    survey.sections.push_back(exportSectionOf(names[i], list.sections[i], details));
  }
  return survey;
}

}  // namespace korbi
