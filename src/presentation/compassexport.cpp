#include "compassexport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "exporttext.h"
#include "legchecks.h"
#include "uniquenames.h"

namespace korbi {
namespace {

constexpr std::size_t kNameLimit = 12;
constexpr double kFeetPerMetre = 1 / 0.3048;
constexpr double kPi = 3.141592653589793;
constexpr std::string_view kMissing = "-9.90";

std::size_t digitsOf(std::size_t number) { return std::to_string(number).size(); }

// The text kept to printable ASCII: a degree sign becomes " deg", any other byte outside
// printable ASCII is escaped.
std::string ascii(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\u00B0") {
      out += " deg";
      ++i;
    } else {
      out += escapedName(text.substr(i, 1));
    }
  }
  return out;
}

// The vertical angle of the leg from its depths, in degrees, upward positive; a depth change
// beyond the length makes it vertical.
double inclination(const Shot& shot) {
  const auto rise = static_cast<double>(hundredths(shot.depthIn) - hundredths(shot.depthOut));
  if (depthChangeExceedsLength(shot)) return rise > 0 ? 90.0 : -90.0;
  const auto length = static_cast<double>(std::llabs(hundredths(shot.length)));
  if (length == 0) return 0.0;
  return std::asin(rise / length) * 180.0 / kPi;
}

std::string legComment(const Shot& shot, const LegFlag& flag) {
  std::string text = std::string(nameOf(shot.typeShot)) + " depth " + metres(shot.depthIn) +
                     " m to " + metres(shot.depthOut) + " m";
  if (flag.impossible) text += "; inclination set vertical: depth change exceeds length";
  if (!flag.reasons.empty()) text += "; flagged: " + ascii(joinedReasons(flag));
  return text;
}

std::string tripDate(const LocalDateTime& date) {
  return std::to_string(date.month) + " " + std::to_string(date.day) + " " +
         std::to_string(date.year);
}

}  // namespace

std::vector<std::string> compassSurveyNames(const SectionList& list) {
  std::size_t stations = 0;
  for (const auto& section : list.sections) stations = std::max(stations, section->shots.size());
  const std::size_t room = kNameLimit - 1 - std::min(kNameLimit - 2, digitsOf(stations));
  std::vector<std::string> bases;
  bases.reserve(list.sections.size());
  for (const auto& section : list.sections) {
    bases.push_back(surveyBase(section->name).substr(0, room));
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

std::string compassDatText(const SectionList& list, const ExportDetails& details) {
  const std::vector<std::string> names = compassSurveyNames(list);
  const std::string cave = ascii(details.cave.empty() ? "Unnamed cave" : details.cave);
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    line(cave.substr(0, 80));
    line("SURVEY NAME: " + names[i]);
    line("SURVEY DATE: " + tripDate(section.date) + "  COMMENT:" + sectionComment(section));
    line("SURVEY TEAM:");
    line(ascii(details.team));
    line("DECLINATION: " + fixed(details.declination, 2) +
         "  FORMAT: DMMDLRUDLADN  CORRECTIONS: 0.00 0.00 0.00");
    line("");
    line("FROM TO LENGTH BEARING INC LEFT UP DOWN RIGHT FLAGS COMMENTS");
    line("");
    const std::vector<LegFlag> flags = flagsByShot(section);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
      const Shot& shot = section.shots[k];
      const std::int64_t bearing = wrapTenths(shot.headingOut);
      std::string leg = compassStation(names[i], k) + " " + compassStation(names[i], k + 1);
      leg += " " + fixed(std::fabs(shot.length) * kFeetPerMetre, 2);
      leg += " " + fixed(static_cast<double>(bearing) / 10, 2);
      leg += " " + fixed(inclination(shot), 2);
      for (int side = 0; side < 4; ++side) leg += " " + std::string(kMissing);
      line(leg + " " + legComment(shot, flags[k]));
    }
    line("\f");
  }
  return out;
}

std::string compassMakText(const SectionList& list, const std::string& datFileName,
                           const ExportDetails& details) {
  const std::vector<std::string> names = compassSurveyNames(list);
  std::vector<std::string> fixes;
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    if (section.shots.empty()) continue;
    fixes.push_back(" " + compassStation(names[i], 0) + "[m,0.0,0.0," +
                    metres(details.waterLevel - section.shots.front().depthIn) + "]");
  }
  std::string out = "#" + datFileName;
  for (const std::string& fix : fixes) out += ",\r\n" + fix;
  return out + ";\r\n";
}

std::filesystem::path compassProjectPath(const std::filesystem::path& datFile) {
  std::filesystem::path project = datFile;
  return project.replace_extension(".mak");
}

}  // namespace korbi
