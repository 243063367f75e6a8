// The surveys of a cave and its stations: the parts a split section gives, a station's name now,
// and a station named in a text or a request found among them.
#include <cctype>
#include <charconv>

#include "base/utf8.h"
#include "cave/cave.h"
#include "cave/caverules.h"

namespace korbi {
namespace {

using Missing = CaveRefusal::Missing;

// The part holding the section's recorded station (the earlier one where two parts meet), or
// nullptr.
const CavePart* partHolding(const std::vector<CavePart>& parts, std::size_t section,
                            std::size_t station) {
  for (const CavePart& part : parts) {
    // Both ends count, since a run of legs has one station more than legs. Where a part of 5 legs
    // from station 0 meets one starting at 5, station 5 fits both and the earlier in the list is
    // returned.
    if (part.section == section && station >= part.first && station <= part.first + part.legs) {
      return &part;
    }
  }
  return nullptr;
}

// The station a text names, its survey as written: "A01.23" is SURVEY.N.
CaveStation stationOfText(std::string_view text) {
  // The last dot divides the text, so a survey's name may hold dots itself: "A.1.3" is station 3
  // of "A.1".
  const std::size_t dot = text.rfind('.');
  const std::string quoted = "'" + std::string(text) + "'";
  // Refusing an empty name or number here also means that `digits` has a first character to look
  // at below.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) {
    throw CaveRefusal(quoted + " is no station: a station is SURVEY.N, as in A01.0");
  }
  const std::string_view digits = text.substr(dot + 1);
  std::size_t number = 0;
  // The whole rest must be read as the number: "A01.3x" stops before the end, and a number too
  // large for the type comes back as a problem.
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (problem != std::errc() || end != digits.data() + digits.size() ||
      !std::isdigit(static_cast<unsigned char>(digits.front()))) {
    throw CaveRefusal(quoted +
                      " is no station: after the survey's name comes the station's number, "
                      "as in A01.0");
  }
  return {std::string(text.substr(0, dot)), number};
}

}  // namespace

std::string stationText(const CaveStation& station) {
  return station.survey + "." + std::to_string(station.number);
}

std::string legText(const CaveStation& leg) {
  return leg.survey + " leg " + std::to_string(leg.number) + " (" + stationText(leg) + " to " +
         stationText({leg.survey, leg.number + 1}) + ")";
}

std::string tieText(const CaveTie& tie) {
  return stationText(tie.first) + " = " + stationText(tie.second);
}

CaveTie orderedTie(CaveStation a, CaveStation b) {
  // Puts the lesser station first, so a tie reads the same whichever of its ends was named first.
  if (b < a) std::swap(a, b);
  return {std::move(a), std::move(b)};
}

// Cuts each section at its splits, in the order of the sections. A section of 10 legs split at
// station 4 gives a part with first 0 and 4 legs and one with first 4 and 6 legs; both hold
// station 4. A section without a split gives one part, even when it has no legs.
std::vector<CavePart> caveParts(const Cave& cave) {
  std::vector<CavePart> parts;
  parts.reserve(cave.sections.size());
  for (std::size_t s = 0; s < cave.sections.size(); ++s) {
    const CaveSection& section = cave.sections[s];
    CavePart part{s, section.survey, 0, 0, section.details, std::nullopt};
    for (std::size_t i = 0; i < section.corrections.size(); ++i) {
      const CaveCorrection& c = section.corrections[i];
      // A split at a part's first station or at the section's last would leave a part without
      // legs, so it is passed over. The splits must come in ascending order, as one that lies
      // before the current part is passed over too.
      if (c.kind != CorrectionKind::Split || c.at <= part.first || c.at >= section.legs) continue;
      part.legs = c.at - part.first;
      parts.push_back(std::move(part));
      // The new part remembers its split's place among the section's corrections, by which the
      // reason can be looked up later.
      part = CavePart{s, c.survey, c.at, 0, c.details, i};
    }
    part.legs = section.legs - part.first;
    parts.push_back(std::move(part));
  }
  return parts;
}

// The pointer leads into `parts` and holds only as long as that vector stays unchanged.
const CavePart* findPart(const std::vector<CavePart>& parts, std::string_view survey) {
  for (const CavePart& part : parts) {
    if (equalIgnoringCase(part.survey, survey)) return &part;
  }
  return nullptr;
}

CaveStation stationNamedNow(const std::vector<CavePart>& parts, std::size_t section,
                            std::size_t station) {
  const CavePart* part = partHolding(parts, section, station);
  // A station that no part holds keeps its recorded number under the name "?".
  return part == nullptr ? CaveStation{"?", station}
                         : CaveStation{part->survey, station - part->first};
}

CaveStation legNamedNow(const std::vector<CavePart>& parts, std::size_t section, std::size_t leg) {
  for (const CavePart& part : parts) {
    // The upper end is open, unlike for stations: after a split at 4, leg 4 is leg 0 of the later
    // part, while station 4 is still named as the earlier part's.
    if (part.section == section && leg >= part.first && leg < part.first + part.legs) {
      return {part.survey, leg - part.first};
    }
  }
  return {"?", leg};
}

const CavePart& partNamed(const std::vector<CavePart>& parts, std::string_view survey) {
  const CavePart* part = findPart(parts, survey);
  if (part == nullptr) {
    throw CaveRefusal("no survey " + std::string(survey) + " in the cave", Missing::Survey,
                      std::string(survey));
  }
  return *part;
}

Located locateStation(const std::vector<CavePart>& parts, const CaveStation& station) {
  const CavePart& part = partNamed(parts, station.survey);
  // Without this a survey of no legs would pass the check below for station 0.
  if (part.legs == 0) throw CaveRefusal(part.survey + " has no legs, so no stations");
  if (station.number > part.legs) {
    // Uses the part's own spelling of the name, which may differ in letter case from the one asked
    // for.
    throw CaveRefusal(part.survey + " has the stations 0 to " + std::to_string(part.legs) +
                      ": there is no station " + stationText({part.survey, station.number}));
  }
  return {&part, station.number};
}

Located locateLeg(const std::vector<CavePart>& parts, const CaveStation& leg) {
  const Located found = locateStation(parts, leg);
  // The station check has already refused a survey without legs, so the subtraction in the message
  // cannot wrap below zero.
  if (found.number == found.part->legs) {
    throw CaveRefusal(stationText(found.station()) + " is the last station of " +
                      found.part->survey +
                      ", where no leg starts: a leg is named by the station it starts from, " +
                      found.part->survey + ".0 to " + found.part->survey + "." +
                      std::to_string(found.part->legs - 1));
  }
  return found;
}

CaveStation parseStation(const Cave& cave, std::string_view text) {
  return checkedStation(cave, stationOfText(text));
}

CaveStation checkedStation(const Cave& cave, const CaveStation& station) {
  // The list of parts is a temporary; station() copies the name and number out before it goes. The
  // name comes back in the cave's own spelling.
  return locateStation(caveParts(cave), station).station();
}

}  // namespace korbi
