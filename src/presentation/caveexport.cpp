#include "caveexport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "compassexport.h"
#include "exporttext.h"
#include "fileio.h"
#include "legchecks.h"
#include "paths.h"
#include "uniquenames.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCsvHeader =
    "Section No.,Section,Date,Time,Direction,TypeShot,Length (m),Depth IN (m),Depth OUT (m),"
    "Heading IN (deg),Heading OUT (deg),Pitch IN (deg),Pitch OUT (deg),Marker,Flags\r\n";

// Tenths of a degree as degrees with one decimal, exactly.
std::string degrees(std::int64_t tenths) { return scaledText(tenths, 10); }

// The heading of the leg brought into 0..359.9 degrees, which both readers require.
std::string compass(std::int64_t headingOut) {
  return degrees(wrapTenths(headingOut));
}

// Both readers take dates as yyyy.mm.dd; older Survex refuses the dashed form.
std::string dottedDate(const LocalDateTime& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", date.year, date.month, date.day);
  return text;
}

std::string fileComment(const SectionList& list) {
  const std::size_t count = list.sections.size();
  return "Survey exported by KOrbi Link: " + std::to_string(count) +
         (count == 1 ? " section" : " sections") +
         "; lengths and depths in metres, angles in degrees.";
}

// The leg's readings in the order of both readers' diving data:
// from to length compass fromdepth todepth.
std::string divingLeg(std::size_t from, const Shot& shot) {
  return std::to_string(from) + " " + std::to_string(from + 1) + " " +
         metres(std::fabs(shot.length)) + " " + compass(shot.headingOut) + " " +
         metres(shot.depthIn) + " " + metres(shot.depthOut);
}

// What the leg's readings do not carry: the kind, the inward heading, the pitches and the marker,
// and any reading that had to be brought into the readers' range.
std::string legNote(const Shot& shot) {
  std::string note = std::string(nameOf(shot.typeShot)) + " headingIn=" + degrees(shot.headingIn) +
                     " pitchIn=" + degrees(shot.pitchIn) + " pitchOut=" + degrees(shot.pitchOut) +
                     " marker=" + std::to_string(shot.marker);
  if (shot.headingOut < 0 || shot.headingOut >= 3600) {
    note += " headingOut=" + degrees(shot.headingOut);
  }
  if (shot.length < 0) note += " length=" + metres(shot.length);
  return note;
}

// The checks a leg failed, for the end of its comment; empty when it passed.
std::string flagNote(const LegFlag& flag) {
  return flag.reasons.empty() ? "" : " flagged: " + joinedReasons(flag);
}

// The number with at most two decimals and no trailing zeros: "0", "5", "-1.25".
std::string shortNumber(double value) {
  std::string text = fixed(value, 2);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// The surveyors named in the team text, split at "," and ";", blanks trimmed, control
// characters dropped and double quotes made single, so each fits a quoted string.
std::vector<std::string> teamMembers(std::string_view team) {
  std::vector<std::string> members;
  std::string name;
  const auto finish = [&] {
    const std::size_t first = name.find_first_not_of(' ');
    if (first != std::string::npos) {
      members.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
    }
    name.clear();
  };
  for (const char c : team) {
    if (c == ',' || c == ';') {
      finish();
    } else if (c == '"') {
      name += '\'';
    } else if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) {
      name += c;
    } else if (!name.empty() && name.back() != ' ') {
      name += ' ';
    }
  }
  finish();
  return members;
}

// Therion reads a name of more than two words only with "/" before the surname.
std::string therionPerson(std::string name) {
  const std::size_t slash = name.find('/');
  if (slash != std::string::npos) {
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(slash) + 1, name.end(), '/', ' ');
    return name;
  }
  const std::size_t last = name.rfind(' ');
  if (last != std::string::npos && name.find(' ') != last) name[last] = '/';
  return name;
}

std::string waterLevelComment(const ExportDetails& details) {
  const std::string level = metres(details.waterLevel);
  return "The water surface lies " + level + " m above the datum: a station's height is " +
         level + " m minus its depth.";
}

// A CSV field, quoted when it holds a separator, a quote, a line break or a blank at either end.
std::string csvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string_view extensionOf(CaveFormat format) {
  switch (format) {
    case CaveFormat::Survex:
      return ".svx";
    case CaveFormat::Therion:
      return ".th";
    case CaveFormat::Csv:
      return ".csv";
    case CaveFormat::Compass:
      return ".dat";
  }
  return "";
}

std::optional<CaveFormat> caveFormatNamed(std::string_view name) {
  for (const CaveFormat format : {CaveFormat::Survex, CaveFormat::Therion, CaveFormat::Csv,
                                   CaveFormat::Compass}) {
    const std::string_view extension = extensionOf(format).substr(1);
    if (name.size() == extension.size() &&
        std::equal(name.begin(), name.end(), extension.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return format;
    }
  }
  return std::nullopt;
}

std::string caveExportPathFor(CaveFormat format, const std::string& chosenPath) {
  return pathWithExtension(chosenPath, extensionOf(format));
}

std::vector<std::string> surveyNamesFor(const SectionList& list) {
  std::vector<std::string> bases;
  bases.reserve(list.sections.size());
  for (const auto& section : list.sections) bases.push_back(surveyBase(section->name));
  return uniqueNames(bases, {}, [](const std::string& base, int n) {
    return n == 1 ? base : base + "_" + std::to_string(n);
  });
}

std::string describeOmittedLeg(const OmittedLeg& leg) {
  return leg.survey + ": leg " + std::to_string(leg.from) + "-" + std::to_string(leg.from + 1) +
         " left out of the Therion file, its depth change " + metres(std::fabs(leg.depthChange)) +
         " m exceeds its length " + metres(std::fabs(leg.length)) + " m";
}

std::string survexText(const SectionList& list, const ExportDetails& details) {
  const std::vector<std::string> names = surveyNamesFor(list);
  const std::vector<std::string> team = teamMembers(details.team);
  std::string out = "; " + fileComment(list) + "\n";
  out += "; Each section's first station is fixed at its depth; sections are not joined.\n";
  if (details.waterLevel != 0) out += "; " + waterLevelComment(details) + "\n";
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    out += "\n*begin " + names[i] + "\n";
    out += "; " + sectionComment(section) + "\n";
    out += "*date " + dottedDate(section.date) + "\n";
    for (const std::string& member : team) {
      out += "*team \"" + member + "\"\n";
    }
    if (!section.shots.empty()) {
      if (details.declination != 0) {
        out += "*declination " + shortNumber(details.declination) + " degrees\n";
      }
      out += "*units tape depth metres\n";
      out += "; The instrument's depth grows downward, Survex's upward.\n";
      out += "*calibrate depth " + shortNumber(details.waterLevel) + " -1\n";
      out += "*fix 0 reference 0 0 " +
             metres(details.waterLevel - section.shots.front().depthIn) + "\n";
      out += "*data diving from to tape compass fromdepth todepth\n";
      const std::vector<LegFlag> flags = flagsByShot(section);
      for (std::size_t k = 0; k < section.shots.size(); ++k) {
        out += divingLeg(k, section.shots[k]) + " ; " + legNote(section.shots[k]) +
               flagNote(flags[k]) + "\n";
      }
    }
    out += "*end " + names[i] + "\n";
  }
  return out;
}

std::string therionText(const SectionList& list, std::vector<OmittedLeg>* omitted,
                        const ExportDetails& details) {
  constexpr std::string_view kDivingData =
      "    data diving from to length compass fromdepth todepth\n";
  const std::vector<std::string> names = surveyNamesFor(list);
  const std::vector<std::string> team = teamMembers(details.team);
  std::string out = "encoding utf-8\n# " + fileComment(list) + "\n";
  out += "# Each section's first station is fixed at its depth; sections are not joined.\n";
  if (details.waterLevel != 0) out += "# " + waterLevelComment(details) + "\n";
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    out += "\nsurvey " + names[i] + "\n";
    out += "  # " + sectionComment(section) + "\n";
    if (!section.shots.empty()) {
      out += "  centreline\n";
      out += "    date " + dottedDate(section.date) + "@" + hourMinute(section.date) + "\n";
      for (const std::string& member : team) {
        out += "    team \"" + therionPerson(member) + "\"\n";
      }
      if (details.declination != 0) {
        out += "    declination " + shortNumber(details.declination) + " degrees\n";
      }
      out += "    units length depth metres\n";
      out += "    # The instrument's depth grows downward, Therion's upward.\n";
      out += "    calibrate depth " + shortNumber(details.waterLevel) + " -1\n";
      out += "    fix 0 0 0 " + metres(details.waterLevel - section.shots.front().depthIn) + "\n";
      out += kDivingData;
      const std::vector<LegFlag> flags = flagsByShot(section);
      for (std::size_t k = 0; k < section.shots.size(); ++k) {
        const Shot& shot = section.shots[k];
        const std::string leg = divingLeg(k, shot) + " # " + legNote(shot) + flagNote(flags[k]);
        if (!depthChangeExceedsLength(shot)) {
          out += "    " + leg + "\n";
          continue;
        }
        const OmittedLeg left{names[i], k, shot.length, shot.depthOut - shot.depthIn};
        if (omitted) omitted->push_back(left);
        // Therion stops on such a leg; its depth change alone keeps the rest of the section
        // joined to the fixed station.
        out += "    # Leg " + std::to_string(k) + "-" + std::to_string(k + 1) +
               " left out: its depth change exceeds its length. Only its depth change joins "
               "its stations.\n";
        out += "    # " + leg + "\n";
        out += "    data cartesian from to easting northing altitude\n";
        out += "    " + std::to_string(k) + " " + std::to_string(k + 1) + " 0.00 0.00 " +
               metres(shot.depthIn - shot.depthOut) + "\n";
        out += kDivingData;
      }
      out += "  endcentreline\n";
    }
    out += "endsurvey\n";
  }
  return out;
}

std::string csvText(const SectionList& list, const ExportDetails& details) {
  // The trip's details take four columns of their own, only when there are any.
  const bool detailed = !details.cave.empty() || !details.team.empty() ||
                        details.declination != 0 || details.waterLevel != 0;
  std::string out(kCsvHeader);
  std::string detailFields = "\r\n";
  if (detailed) {
    out.insert(out.size() - 2, ",Cave,Team,Declination (deg),Water level (m)");
    detailFields = "," + csvField(details.cave) + "," + csvField(details.team) + "," +
                   shortNumber(details.declination) + "," + metres(details.waterLevel) + "\r\n";
  }
  for (std::size_t i = 0; i < list.sections.size(); ++i) {
    const Section& section = *list.sections[i];
    const std::string sectionFields = std::to_string(i + 1) + "," + csvField(section.name) + "," +
                                      section.date.isoDate() + "," + hourMinute(section.date) +
                                      "," + std::string(nameOf(section.direction)) + ",";
    const std::vector<LegFlag> flags = flagsByShot(section);
    for (std::size_t k = 0; k < section.shots.size(); ++k) {
      const Shot& shot = section.shots[k];
      out += sectionFields + std::string(nameOf(shot.typeShot)) + "," + metres(shot.length) + "," +
             metres(shot.depthIn) + "," + metres(shot.depthOut) + "," + degrees(shot.headingIn) +
             "," + degrees(shot.headingOut) + "," + degrees(shot.pitchIn) + "," +
             degrees(shot.pitchOut) + "," + std::to_string(shot.marker) + "," +
             csvField(joinedReasons(flags[k])) + detailFields;
    }
  }
  return out;
}

std::vector<OmittedLeg> exportCaveFormat(const SectionList& list, CaveFormat format,
                                         const fs::path& file, const ExportDetails& details) {
  std::vector<OmittedLeg> omitted;
  std::string text;
  switch (format) {
    case CaveFormat::Survex:
      text = survexText(list, details);
      break;
    case CaveFormat::Therion:
      text = therionText(list, &omitted, details);
      break;
    case CaveFormat::Csv:
      text = csvText(list, details);
      break;
    case CaveFormat::Compass:
      writeFileAtomically(file, compassDatText(list, details));
      text = compassMakText(list, file.filename().string(), details);
      writeFileAtomically(compassProjectPath(file), text);
      return omitted;
  }
  writeFileAtomically(file, text);
  return omitted;
}

}  // namespace korbi
