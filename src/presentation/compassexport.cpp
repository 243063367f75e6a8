#include "presentation/compassexport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/exporttext.h"
#include "geometry/legchecks.h"
#include "geometry/uniquenames.h"

namespace korbi {
namespace {

// The limits of the format's fields.
constexpr std::size_t kNameLimit = 12;
constexpr std::size_t kCaveLimit = 80;
constexpr std::size_t kCommentLimit = 80;
constexpr std::size_t kTeamLimit = 100;

constexpr double kFeetPerMetre = 1 / 0.3048;
constexpr std::string_view kMissing = "-9.90";
// Three decimals keep each leg within a fraction of a millimetre of its geometry, so that errors
// do not add up to centimetres along a section.
constexpr int kDecimals = 3;

std::size_t digitsOf(std::size_t number) { return std::to_string(number).size(); }

// The vertical angle of an ordinary leg, in degrees, upward positive.
double inclination(const ExportLeg& leg) {
  if (leg.tape == 0) return 0.0;
  return std::asin(std::clamp(leg.rise / leg.tape, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// The depths (or the tape of a vertical leg), what a cave corrected, the notes of its stations
// and the checks it failed, in that order, since the field is cut at 80 characters.
std::string legComment(const Shot& shot, const ExportLeg& leg, const LegFlag& flag,
                       const std::string& notes) {
  std::string text(nameOf(shot.typeShot));
  if (leg.vertical) {
    text += " tape " + metres(shot.length) + " m";
  } else {
    text += " depth " + metres(shot.depthIn) + " to " + metres(shot.depthOut) + " m";
  }
  if (!flag.correction.empty()) text += "; corrected: " + flag.correction;
  text += notes;
  if (!flag.reasons.empty()) text += "; flagged: " + joinedReasons(flag);
  return cutText(asciiText(text), kCommentLimit);
}

// The leg that carries a note on the station in Compass: the leg from it, else the leg to it,
// else (the legs at it dropped) the first leg after it, or the last leg.
const ExportLeg* noteLeg(const ExportSection& section, std::size_t station) {
  const auto& legs = section.legs;
  const auto from = std::find_if(legs.begin(), legs.end(),
                                 [&](const ExportLeg& l) { return l.from() == station; });
  if (from != legs.end()) return &*from;
  const auto to =
      std::find_if(legs.begin(), legs.end(), [&](const ExportLeg& l) { return l.to() == station; });
  if (to != legs.end()) return &*to;
  const auto after = std::find_if(legs.begin(), legs.end(),
                                  [&](const ExportLeg& l) { return l.from() > station; });
  return after != legs.end() ? &*after : legs.empty() ? nullptr : &legs.back();
}

// "; station 5, lead: ..." for each note the leg carries.
std::string legNotes(const ExportSection& section, const ExportLeg& leg) {
  std::string text;
  for (const ExportNote& note : section.notes) {
    if (noteLeg(section, note.station) == &leg) text += "; " + noteText(note);
  }
  return text;
}

std::string legLine(const CompassStations& stations, std::size_t index,
                    const ExportSection& section, const ExportLeg& leg, const LegFlag& flag) {
  std::string line = stations.name({index, leg.from()}) + " " + stations.name({index, leg.to()});
  line += " " + fixed(leg.tape * kFeetPerMetre, kDecimals);
  // A leg as steep as it is long is plumbed too.
  if (leg.vertical || (leg.tape > 0 && std::fabs(leg.rise) == leg.tape)) {
    // A bearing on a vertical leg means nothing; readers take 0 without remark.
    line += " 0.00 " + fixed(leg.rise > 0 ? 90.0 : -90.0, kDecimals);
  } else {
    line += " " + fixed(static_cast<double>(leg.bearing) / 10, 2) + " " +
            fixed(inclination(leg), kDecimals);
  }
  for (int side = 0; side < 4; ++side) line += " " + std::string(kMissing);
  const std::string notes = section.notes.empty() ? "" : legNotes(section, leg);
  return line + " " + legComment(section.section->shots[leg.shot], leg, flag, notes);
}

std::string tripDate(const LocalDateTime& date) {
  return std::to_string(date.month) + " " + std::to_string(date.day) + " " +
         std::to_string(date.year);
}

std::string teamLine(std::string_view team) {
  std::string line;
  for (const std::string& member : teamMembers(team)) {
    line += (line.empty() ? "" : ", ") + member;
  }
  return asciiText(line).substr(0, kTeamLimit);
}

}  // namespace

std::vector<std::string> compassSurveyNames(const ExportSurvey& survey) {
  std::size_t stations = 0;
  for (const ExportSection& section : survey.sections) {
    if (!section.stations.empty()) stations = std::max(stations, section.stations.size() - 1);
  }
  const std::size_t room = kNameLimit - 1 - std::min(kNameLimit - 2, digitsOf(stations));
  std::vector<std::string> bases;
  bases.reserve(survey.sections.size());
  for (const ExportSection& section : survey.sections) {
    bases.push_back(surveyBase(section.survey).substr(0, room));
  }
  return uniqueNames(bases, {}, [room](const std::string& base, int n) {
    if (n == 1) return base;
    const std::string suffix = "_" + std::to_string(n);
    return base.substr(0, room - std::min(room, suffix.size())) + suffix;
  });
}

std::string compassStation(const std::string& survey, std::size_t number) {
  return survey + "_" + std::to_string(number);
}

std::optional<std::string> compassFileNameProblem(const std::filesystem::path& datFile) {
  const std::string name = datFile.filename().string();
  const bool special = name.find_first_of(",;[]#") != std::string::npos;
  const bool outsideAscii = std::any_of(name.begin(), name.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code >= 0x7F;
  });
  if (!special && !outsideAscii) return std::nullopt;
  return "the Compass project (.mak) cannot name the file " + escapedName(name) +
         ": a Compass file name may not hold , ; [ ] # or characters outside printable ASCII";
}

CompassStations::CompassStations(const ExportSurvey& survey)
    : surveys_(compassSurveyNames(survey)) {
  // Each tie joins the points of its two stations under the earlier name; chains of ties reach
  // one name.
  for (const StationTie& tie : pointJoins(survey)) {
    const SurveyStation a = representative(tie.first);
    const SurveyStation b = representative(tie.second);
    if (a != b) renamed_[std::max(a, b)] = std::min(a, b);
  }
}

SurveyStation CompassStations::representative(SurveyStation station) const {
  for (auto found = renamed_.find(station); found != renamed_.end();
       found = renamed_.find(station)) {
    station = found->second;
  }
  return station;
}

std::string CompassStations::name(const SurveyStation& station) const {
  const SurveyStation named = representative(station);
  return compassStation(surveys_[named.section], named.number);
}

std::vector<SurveyStation> CompassStations::linkStations() const {
  std::vector<SurveyStation> links;
  for (const auto& [station, named] : renamed_) {
    const SurveyStation point = representative(named);
    if (std::find(links.begin(), links.end(), point) == links.end()) links.push_back(point);
  }
  std::sort(links.begin(), links.end());
  return links;
}

std::string compassDatText(const ExportSurvey& survey) {
  const CompassStations stations(survey);
  const std::vector<std::string>& names = stations.surveys();
  // Names are cut where the field ends; a comment says with "..." that it goes on elsewhere.
  const std::string cave =
      asciiText(survey.cave.empty() ? "Unnamed cave" : survey.cave).substr(0, kCaveLimit);
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  for (std::size_t i = 0; i < survey.sections.size(); ++i) {
    const ExportSection& s = survey.sections[i];
    const Section& section = *s.section;
    std::string comment = sectionComment(section);
    // A name cut to fit says which survey of the other files it stands for.
    if (names[i] != s.survey) comment = "Survey " + s.survey + ", " + comment;
    line(cave);
    line("SURVEY NAME: " + names[i]);
    line("SURVEY DATE: " + tripDate(section.date) +
         "  COMMENT:" + cutText(asciiText(comment), kCommentLimit));
    line("SURVEY TEAM:");
    line(teamLine(s.details.team));
    line("DECLINATION: " + plainNumber(s.details.declination, 2) +
         "  FORMAT: DMMDLRUDLADN  CORRECTIONS: 0.00 0.00 0.00");
    line("");
    line("FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT FLAGS COMMENTS");
    line("");
    const std::vector<LegFlag> flags = legFlagsOf(s);
    for (const ExportLeg& leg : s.legs) line(legLine(stations, i, s, leg, flags[leg.shot]));
    line("\f");
  }
  return out;
}

std::string compassMakText(const ExportSurvey& survey, const std::string& datFileName) {
  const CompassStations stations(survey);
  // A comment runs to the end of its line or the next "/"; "#" would start a file name.
  const auto comment = [](std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '/' || c == '#'; }, ' ');
    return "/ " + text + "\r\n";
  };
  std::string out;
  std::vector<std::string> entries;  // fixed stations, then link stations
  if (survey.joined()) {
    out += comment(
        "Compass project exported by KOrbi Link: one cave, fixed at the stations "
        "below in metres; tied stations share one name, the link stations.");
    for (const StationFix& fix : survey.fixes) {
      entries.push_back(stations.name(fix.station) + "[M," + plainNumber(fix.at.east, 2) + "," +
                        plainNumber(fix.at.north, 2) + "," + plainNumber(fix.at.up, 2) + "]");
    }
    for (const SurveyStation& link : stations.linkStations()) {
      const bool fixed = std::any_of(
          survey.fixes.begin(), survey.fixes.end(),
          [&](const StationFix& f) { return stations.representative(f.station) == link; });
      if (!fixed) entries.push_back(stations.name(link));
    }
  } else {
    out += comment(
        "Compass project exported by KOrbi Link: each section is fixed at its first "
        "station, in metres.");
    for (std::size_t i = 0; i < survey.sections.size(); ++i) {
      const ExportSection& s = survey.sections[i];
      if (!s.fixed || s.stations.empty()) continue;
      const Position& first = s.stations.front();
      entries.push_back(stations.name({i, 0}) + "[M," + plainNumber(first.east, 2) + "," +
                        plainNumber(first.north, 2) + "," + plainNumber(first.up, 2) + "]");
    }
  }
  out += comment(asciiText(heightRule(survey)));
  for (const std::string& note : survey.notes) out += comment(asciiText(note));
  out += "#" + datFileName;
  for (const std::string& entry : entries) out += ",\r\n " + entry;
  return out + ";\r\n";
}

std::filesystem::path compassProjectPath(const std::filesystem::path& datFile) {
  std::filesystem::path project = datFile;
  return project.replace_extension(".mak");
}

}  // namespace korbi
