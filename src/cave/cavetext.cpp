#include "cavetext.h"

#include <algorithm>

#include "exporttext.h"
#include "legchecks.h"

namespace korbi {
namespace {

std::string dateText(const LocalDateTime& date) { return date.isoDate() + " " + hourMinute(date); }

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string positionText(const Position& at) {
  return "east " + metres(at.east) + ", north " + metres(at.north) + ", altitude " + metres(at.up);
}

std::string fixText(const CaveFix& fix) {
  return stationText(fix.station) +
         (fix.at ? " at " + positionText(*fix.at)
                 : " at east 0, north 0 and its section's water level minus its depth there");
}

}  // namespace

std::string detailsText(const SectionDetails& details) {
  return "water level " + metres(details.waterLevel) + " m, declination " +
         shortNumber(details.declination) + " deg, team " +
         (details.team.empty() ? std::string("not given") : "\"" + details.team + "\"");
}

std::string caveShowText(const Cave& cave, const CaveSurvey& survey) {
  const ExportSurvey& s = survey.survey;
  std::string out = "Cave \"" + cave.name + "\": " + std::to_string(cave.sections.size()) +
                    (cave.sections.size() == 1 ? " section, " : " sections, ") +
                    std::to_string(cave.ties.size()) +
                    (cave.ties.size() == 1 ? " tie\n" : " ties\n");
  if (survey.fix) {
    const ExportSection& fixed = s.sections[survey.fix->station.section];
    out += "Fix: " + fixed.survey + "." + std::to_string(survey.fix->station.number) + " at " +
           positionText(survey.fix->at) +
           (survey.defaultFix ? " (the default: the first section's first station)\n" : "\n");
  } else {
    out += "Fix: none yet, no section has legs\n";
  }
  if (cave.sections.empty()) return out + "No sections yet: cave add adds those of a transfer.\n";

  std::vector<bool> apart(cave.sections.size(), false);
  for (const auto& group : survey.unconnected) {
    for (const std::size_t i : group) apart[i] = true;
  }
  std::size_t width = 8;
  for (const CaveSection& section : cave.sections)
    width = std::max(width, section.survey.size() + 2);
  out += "\n" + padded("Survey", width) +
         "Date              Legs  Water level  Declination  Joined  Section  Transfer      Team\n";
  for (std::size_t i = 0; i < cave.sections.size(); ++i) {
    const CaveSection& section = cave.sections[i];
    const std::string legs = std::to_string(section.legs);
    const std::string level = metres(section.details.waterLevel) + " m";
    const std::string declination = shortNumber(section.details.declination);
    const std::string joined = section.legs == 0 ? "-" : apart[i] ? "no" : "yes";
    out += padded(section.survey, width) + padded(dateText(section.date), 16) +
           std::string(6 - std::min<std::size_t>(6, legs.size()), ' ') + legs + "  " +
           std::string(11 - std::min<std::size_t>(11, level.size()), ' ') + level + "  " +
           std::string(11 - std::min<std::size_t>(11, declination.size()), ' ') + declination +
           "  " + padded(joined, 6) + "  " + padded(escapedName(section.name), 7) + "  " +
           section.transfer.substr(0, 12) +
           (section.details.team.empty() ? "" : "  " + section.details.team) + "\n";
  }
  if (!cave.ties.empty()) {
    out += "\nTies:\n";
    for (const CaveTie& tie : cave.ties) {
      out += "  " + stationText(tie.first) + " = " + stationText(tie.second) + "\n";
    }
  }
  if (!survey.unconnected.empty()) {
    out +=
        "\nNot joined to the fix; the exports fix each group of these at its first station, at "
        "east 0, north 0 and its water level minus its depth, until a tie places it:\n";
  }
  for (const auto& group : survey.unconnected) {
    std::string names;
    for (const std::size_t i : group)
      names += (names.empty() ? "" : ", ") + cave.sections[i].survey;
    out += "  " + names + " (fixed at " + cave.sections[group.front()].survey + ".0)\n";
  }
  if (!survey.withoutLegs.empty()) {
    std::string names;
    for (const std::size_t i : survey.withoutLegs) {
      names += (names.empty() ? "" : ", ") + cave.sections[i].survey;
    }
    out += "\nNo legs, so no stations: " + names + "\n";
  }
  return out;
}

std::string describeAdd(const AddChange& change, const Cave& cave, const std::string& source) {
  std::string out;
  for (const AddedSection& entry : change.sections) {
    const CaveSection* section = findSurvey(cave, entry.survey);
    if (section == nullptr) continue;
    out += (entry.added ? "added " : "had   ") + padded(section->survey, 8) +
           dateText(section->date) + "  " + std::to_string(section->legs) +
           (section->legs == 1 ? " leg " : " legs") + "  (section " +
           std::to_string(entry.position) + ", " + escapedName(section->name) + ", of " + source +
           ")\n";
  }
  const std::size_t added = change.addedCount();
  out += source + ": " + std::to_string(added) +
         (added == 1 ? " section added, " : " sections added, ") +
         std::to_string(change.sections.size() - added) + " already in the cave\n";
  return out;
}

std::string describeTie(const TieChange& change) {
  return "tied " + stationText(change.tie.first) + " = " + stationText(change.tie.second) + "\n";
}

std::string describeUntie(const TieChange& change) {
  return "untied " + stationText(change.tie.first) + " = " + stationText(change.tie.second) + "\n";
}

std::string describeFix(const FixChange& change) {
  std::string out = "fixed " + fixText(change.fix) + "\n";
  if (change.before && !(*change.before == change.fix)) {
    out += "(the fix was " + fixText(*change.before) + ")\n";
  }
  return out;
}

std::string describeRemove(const RemoveChange& change) {
  std::string out = "removed " + change.section.survey + " (" + dateText(change.section.date) +
                    ", " + std::to_string(change.section.legs) + " legs)\n";
  for (const CaveTie& tie : change.ties) {
    out += "untied " + stationText(tie.first) + " = " + stationText(tie.second) + "\n";
  }
  if (change.fixRemoved) out += "the fix was on it: the cave hangs from the default fix again\n";
  return out;
}

std::string describeDetails(const DetailsChange& change) {
  if (change.before == change.after) {
    return change.survey + ": " + detailsText(change.after) + " (unchanged)\n";
  }
  return change.survey + ": " + detailsText(change.after) + "\n(was " + detailsText(change.before) +
         ")\n";
}

}  // namespace korbi
