#include "presentation/caveexport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/fileio.h"
#include "base/paths.h"
#include "geometry/exporttext.h"
#include "geometry/legchecks.h"
#include "presentation/compassexport.h"

namespace korbi {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCsvHeader =
    "Section No.,Section,Date,Time,Direction,TypeShot,Length (m),Depth IN (m),Depth OUT (m),"
    "Heading IN (deg),Heading OUT (deg),Pitch IN (deg),Pitch OUT (deg),Marker,Flags,Survey,From,"
    "To\r\n";

// Tenths of a degree as degrees with one decimal, exactly.
std::string degrees(std::int64_t tenths) { return scaledText(tenths, 10); }

// Both readers take dates as yyyy.mm.dd; older Survex refuses the dashed form.
std::string dottedDate(const LocalDateTime& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d", date.year, date.month, date.day);
  return text;
}

// A station as the Survex file names it inside the joined survey ("A01.23"); Therion's name is
// "23@A01".
std::string survexStation(const ExportSurvey& survey, const SurveyStation& station) {
  return survey.sections[station.section].survey + "." + std::to_string(station.number);
}
std::string therionStation(const ExportSurvey& survey, const SurveyStation& station) {
  return std::to_string(station.number) + "@" + survey.sections[station.section].survey;
}

// "east north up" of a fix, in metres, with the decimals it was given.
std::string fixCoordinates(const Position& at) {
  return plainNumber(at.east, 2) + " " + plainNumber(at.north, 2) + " " + plainNumber(at.up, 2);
}

// The lines every file's header says, without their comment mark.
std::vector<std::string> headerLines(const ExportSurvey& survey) {
  const std::size_t count = survey.sections.size();
  std::vector<std::string> lines{"Survey exported by KOrbi Link: " + std::to_string(count) +
                                     (count == 1 ? " section" : " sections") +
                                     "; lengths and depths in metres, angles in degrees.",
                                 std::string(heightRule(survey))};
  const bool allFixed = std::all_of(survey.sections.begin(), survey.sections.end(),
                                    [](const ExportSection& s) { return s.fixed; });
  if (survey.joined()) {
    const std::size_t ties = survey.ties.size();
    lines.push_back("The sections are joined by " + std::to_string(ties) +
                    (ties == 1 ? " tie" : " ties") + " into one survey.");
  } else if (allFixed) {
    lines.push_back("Each section is fixed at its first station; sections are not joined.");
  }
  // The water level of the file, when its sections share one; each section's depth calibration
  // says its own.
  const bool oneLevel =
      !survey.sections.empty() &&
      std::all_of(survey.sections.begin(), survey.sections.end(), [&](const ExportSection& s) {
        return s.details.waterLevel == survey.sections.front().details.waterLevel;
      });
  if (oneLevel) {
    lines.push_back("The water surface lies " +
                    plainNumber(survey.sections.front().details.waterLevel, 2) +
                    " m above the datum.");
  }
  lines.insert(lines.end(), survey.notes.begin(), survey.notes.end());
  return lines;
}

// What the leg's line does not carry: the kind, the inward heading, the pitches and the marker,
// the readings a vertical leg stands for, and any reading brought into range.
std::string legNote(const Shot& shot, const ExportLeg& leg) {
  std::string note = std::string(nameOf(shot.typeShot)) + " headingIn=" + degrees(shot.headingIn) +
                     " pitchIn=" + degrees(shot.pitchIn) + " pitchOut=" + degrees(shot.pitchOut) +
                     " marker=" + std::to_string(shot.marker);
  if (leg.vertical) {
    return note + " tape=" + metres(shot.length) + " headingOut=" + degrees(shot.headingOut) +
           " depthIn=" + metres(shot.depthIn) + " depthOut=" + metres(shot.depthOut);
  }
  if (shot.headingOut < 0 || shot.headingOut >= 3600) {
    note += " headingOut=" + degrees(shot.headingOut);
  }
  if (shot.length < 0) note += " length=" + metres(shot.length);
  return note;
}

// What a cave corrected on the leg and the checks it failed, for the end of its comment; empty
// for a leg as recorded that passed.
std::string flagNote(const LegFlag& flag) {
  std::string note;
  if (!flag.correction.empty()) note += " corrected: " + flag.correction;
  if (!flag.reasons.empty()) note += " flagged: " + joinedReasons(flag);
  return note;
}

// Every reading of a shot as recorded, for the comment of a dropped leg.
std::string recordedReadings(const Shot& shot) {
  return std::string(nameOf(shot.typeShot)) + " tape=" + metres(shot.length) +
         " headingIn=" + degrees(shot.headingIn) + " headingOut=" + degrees(shot.headingOut) +
         " depthIn=" + metres(shot.depthIn) + " depthOut=" + metres(shot.depthOut) +
         " pitchIn=" + degrees(shot.pitchIn) + " pitchOut=" + degrees(shot.pitchOut) +
         " marker=" + std::to_string(shot.marker);
}

// How Survex and Therion spell the same centreline data.
struct Dialect {
  std::string_view reader;
  std::string_view indent;   // before every line of the data
  std::string_view command;  // before every command: "*" or nothing
  std::string_view tape;     // the name of the length reading
  std::string_view comment;  // the comment mark
  std::string_view fix;      // the command fixing station 0
  // The forms CaveConverter reads too, from which cavern computes the same: depths written as
  // their negatives under a zero error alone (CaveConverter refuses a scale), the declination as
  // the zero error of north (CaveConverter drops *declination). Otherwise depths as recorded
  // under a scale of -1, and the declination as such.
  bool convertibleForms;
  // A dropped leg whose station no other leg holds is a leg of length 0 rather than an equate,
  // since the reader warns of a station an equate alone makes.
  bool zeroLengthDrops;
};
constexpr Dialect kSurvex{"Survex", "", "*", "tape", ";", "fix 0 reference", true, false};
constexpr Dialect kTherion{"Therion", "    ", "", "length", "#", "fix 0", false, true};

// Whether shot k joins no stations in the files: a dropped leg or the closing EOC.
bool joinsNoStations(const ExportSection& s, std::size_t k) {
  return s.dropped(k) || isClosingEoc(*s.section, k);
}

// Whether a leg other than the dropped one holds the station.
bool onAnotherLeg(const ExportSection& s, std::size_t station) {
  const std::size_t shots = s.section->shots.size();
  return (station < shots && !joinsNoStations(s, station)) ||
         (station > 0 && station - 1 < shots && !joinsNoStations(s, station - 1));
}

// The section's data after its date and team: declination, units, depth calibration, the fix of
// station 0, and every leg, an ordinary one as diving data and a vertical one as a plumbed leg of
// its depth change.
std::string centrelineData(const ExportSection& s, const Dialect& d) {
  const std::string indent(d.indent);
  const std::string command = indent + std::string(d.command);
  const auto depth = [&](double value) { return metres(d.convertibleForms ? -value : value); };
  std::string out;
  const double declination = s.details.declination;
  if (declination != 0 && d.convertibleForms) {
    out += command + "calibrate declination " + plainNumber(-declination, 0) + " " +
           std::string(d.comment) + " the declination, " + plainNumber(declination, 0) +
           " degrees east\n";
  } else if (declination != 0) {
    out += command + "declination " + plainNumber(declination, 0) + " degrees\n";
  }
  out += command + "units " + std::string(d.tape) + " depth metres\n";
  if (d.convertibleForms) {
    out += indent + std::string(d.comment) + " The instrument's depth grows downward, " +
           std::string(d.reader) +
           "'s upward: each depth is written as its negative, and the water level is added.\n";
    out += command + "calibrate depth " + plainNumber(-s.details.waterLevel, 0) + "\n";
  } else {
    out += indent + std::string(d.comment) + " The instrument's depth grows downward, " +
           std::string(d.reader) + "'s upward.\n";
    out += command + "calibrate depth " + plainNumber(s.details.waterLevel, 0) + " -1\n";
  }
  if (s.fixed) {
    out += command + std::string(d.fix) + " " + fixCoordinates(s.stations.front()) + "\n";
  }
  const std::vector<LegFlag> flags = legFlagsOf(s);
  std::optional<bool> diving;  // the style of the data written last
  const auto style = [&](bool divingData) {
    if (diving == divingData) return;
    diving = divingData;
    out += command + "data " +
           (*diving ? "diving from to " + std::string(d.tape) + " compass fromdepth todepth\n"
                    : "normal from to " + std::string(d.tape) + " compass clino\n");
  };
  // A dropped leg stands where it was shot: its two stations made one point.
  std::size_t next = 0;  // the first shot not yet looked at for a drop
  const auto dropsBefore = [&](std::size_t shot) {
    for (; next < shot; ++next) {
      if (!s.dropped(next)) continue;
      const std::string stations = std::to_string(next) + " " + std::to_string(next + 1);
      if (d.zeroLengthDrops && (!onAnotherLeg(s, next) || !onAnotherLeg(s, next + 1))) {
        style(true);
        out += indent + stations + " 0.00 0.0 0.00 0.00";
      } else {
        out += command + "equate " + stations;
      }
      out += " " + std::string(d.comment) + " leg " + std::to_string(next) + " " +
             s.correctionText(next) + "; as recorded: " + recordedReadings(s.section->shots[next]) +
             "\n";
    }
  };
  for (const ExportLeg& leg : s.legs) {
    dropsBefore(leg.shot);
    next = leg.shot + 1;
    const Shot& shot = s.section->shots[leg.shot];
    style(!leg.vertical);
    out += indent + std::to_string(leg.from()) + " " + std::to_string(leg.to()) + " " +
           metres(leg.tape) + " ";
    if (*diving) {
      out += degrees(leg.bearing) + " " + depth(shot.depthIn) + " " + depth(shot.depthOut);
    } else {
      out += leg.rise > 0 ? "- up" : "- down";
    }
    out +=
        " " + std::string(d.comment) + " " + legNote(shot, leg) + flagNote(flags[leg.shot]) + "\n";
  }
  dropsBefore(s.corrections.size());
  for (const ExportNote& note : s.notes) {
    if (d.reader == kTherion.reader) {
      // Therion keeps station comments, and marks a lead as a continuation.
      out += indent + "station " + std::to_string(note.station) + " \"" +
             quotedText(noteBody(note)) + "\"" +
             (note.kind == NoteKind::Lead ? " continuation" : "") + "\n";
    } else {
      out += indent + std::string(d.comment) + " " + noteText(note) + "\n";
    }
  }
  return out;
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

// A CSV field: a control character written \xHH as the other files write it, quoted when it
// holds a separator, a quote or a blank at either end.
std::string csvField(std::string_view text) {
  std::string field;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) {
      field += escapedName(std::string_view(&c, 1));
    } else {
      field += c;
    }
  }
  const bool quote = field.find_first_of(",\"") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) return field;
  std::string out = "\"";
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Runs `make`, turning a number no reader could take into a failure to write `file`.
template <typename Make>
void namingTheFile(const fs::path& file, Make make) {
  try {
    make();
  } catch (const std::domain_error& error) {
    throw FileError("cannot write " + file.string() + ": " + error.what(), file.string());
  }
}

bool hasDetails(const ExportDetails& details) {
  return !details.cave.empty() || !details.team.empty() || details.declination != 0 ||
         details.waterLevel != 0;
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
  for (const CaveFormat format :
       {CaveFormat::Survex, CaveFormat::Therion, CaveFormat::Csv, CaveFormat::Compass}) {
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

std::string survexText(const ExportSurvey& survey) {
  std::string out;
  for (const std::string& line : headerLines(survey)) out += "; " + line + "\n";
  const std::string title = quotedText(survey.cave);
  if (!title.empty()) out += "*title \"" + title + "\"\n";
  if (survey.joined()) {
    out += "*begin " + survey.joinedName + "\n";
    for (const StationFix& fix : survey.fixes) {
      out += "*fix " + survexStation(survey, fix.station) + " reference " + fixCoordinates(fix.at) +
             "\n";
    }
  }
  for (const ExportSection& s : survey.sections) {
    const Section& section = *s.section;
    out += "\n*begin " + s.survey + "\n";
    out += "; " + sectionComment(section) + "\n";
    out += "*date " + dottedDate(section.date) + "\n";
    for (const std::string& member : teamMembers(s.details.team)) {
      out += "*team \"" + member + "\"\n";
    }
    if (!s.legs.empty()) out += centrelineData(s, kSurvex);
    out += "*end " + s.survey + "\n";
  }
  if (survey.joined()) {
    if (!survey.ties.empty()) out += "\n";
    for (const StationTie& tie : survey.ties) {
      out += "*equate " + survexStation(survey, tie.first) + " " +
             survexStation(survey, tie.second) + "\n";
    }
    out += "*end " + survey.joinedName + "\n";
  }
  return out;
}

std::string therionText(const ExportSurvey& survey) {
  std::string out = "encoding utf-8\n";
  for (const std::string& line : headerLines(survey)) out += "# " + line + "\n";
  const std::string title = quotedText(survey.cave);
  const std::string titleOption = title.empty() ? "" : " -title \"" + title + "\"";
  if (survey.joined()) {
    out += "\nsurvey " + survey.joinedName + titleOption + "\n";
    if (!survey.fixes.empty()) {
      out += "  centreline\n";
      for (const StationFix& fix : survey.fixes) {
        out +=
            "    fix " + therionStation(survey, fix.station) + " " + fixCoordinates(fix.at) + "\n";
      }
      out += "  endcentreline\n";
    }
  }
  for (const ExportSection& s : survey.sections) {
    const Section& section = *s.section;
    out += "\nsurvey " + s.survey + titleOption + "\n";
    out += "  # " + sectionComment(section) + "\n";
    if (!s.legs.empty()) {
      out += "  centreline\n";
      out += "    date " + dottedDate(section.date) + "@" + hourMinute(section.date) + "\n";
      for (const std::string& member : teamMembers(s.details.team)) {
        out += "    team \"" + therionPerson(member) + "\"\n";
      }
      out += centrelineData(s, kTherion);
      out += "  endcentreline\n";
    }
    out += "endsurvey\n";
  }
  if (survey.joined()) {
    if (!survey.ties.empty()) out += "\n";
    for (const StationTie& tie : survey.ties) {
      out += "equate " + therionStation(survey, tie.first) + " " +
             therionStation(survey, tie.second) + "\n";
    }
    out += "endsurvey\n";
  }
  return out;
}

std::string csvText(const ExportSurvey& survey) {
  // The trip's details take four columns of their own, only when there are any.
  const bool detailed = !survey.cave.empty() ||
                        std::any_of(survey.sections.begin(), survey.sections.end(),
                                    [](const ExportSection& s) { return hasDetails(s.details); });
  // So do the corrections and notes of a cave.
  const bool corrected = hasCorrectionsOrNotes(survey);
  std::string out(kCsvHeader);
  if (detailed) out.insert(out.size() - 2, ",Cave,Team,Declination (deg),Water level (m)");
  if (corrected) out.insert(out.size() - 2, ",Corrections,Notes");
  for (std::size_t i = 0; i < survey.sections.size(); ++i) {
    const ExportSection& s = survey.sections[i];
    const Section& section = *s.section;
    const std::string sectionFields = std::to_string(i + 1) + "," + csvField(section.name) + "," +
                                      section.date.isoDate() + "," + hourMinute(section.date) +
                                      "," + std::string(nameOf(section.direction)) + ",";
    std::string detailFields;
    if (detailed) {
      detailFields = "," + csvField(survey.cave) + "," + csvField(s.details.team) + "," +
                     plainNumber(s.details.declination, 0) + "," +
                     plainNumber(s.details.waterLevel, 2);
    }
    const std::vector<LegFlag> flags = legFlagsOf(s);
    const std::size_t shots = section.shots.size();
    for (std::size_t k = 0; k < shots; ++k) {
      // A station's notes go on the row of the shot from it; the last row takes those beyond.
      std::string correctionFields;
      if (corrected) {
        std::string notes;
        for (const ExportNote& note : s.notes) {
          if (note.station == k || (k + 1 == shots && note.station > k)) {
            notes += (notes.empty() ? "" : "; ") + noteText(note);
          }
        }
        correctionFields = "," + csvField(s.correctionText(k)) + "," + csvField(notes);
      }
      const Shot& shot = section.shots[k];
      const std::string stations =
          isClosingEoc(section, k) ? "," : std::to_string(k) + "," + std::to_string(k + 1);
      out += sectionFields + std::string(nameOf(shot.typeShot)) + "," + metres(shot.length) + "," +
             metres(shot.depthIn) + "," + metres(shot.depthOut) + "," + degrees(shot.headingIn) +
             "," + degrees(shot.headingOut) + "," + degrees(shot.pitchIn) + "," +
             degrees(shot.pitchOut) + "," + std::to_string(shot.marker) + "," +
             csvField(joinedReasons(flags[k])) + "," + csvField(s.survey) + "," + stations +
             detailFields + correctionFields + "\r\n";
    }
  }
  return out;
}

void exportCaveFormat(const ExportSurvey& survey, CaveFormat format, const fs::path& file) {
  // Every text is made before any file is written, so a number no reader could take leaves the
  // files as they were.
  std::string text;
  std::string project;
  namingTheFile(file, [&] {
    switch (format) {
      case CaveFormat::Survex:
        text = survexText(survey);
        break;
      case CaveFormat::Therion:
        text = therionText(survey);
        break;
      case CaveFormat::Csv:
        text = csvText(survey);
        break;
      case CaveFormat::Compass:
        if (const std::optional<std::string> problem = compassFileNameProblem(file)) {
          throw FileError(*problem, file.string());
        }
        text = compassDatText(survey);
        project = compassMakText(survey, file.filename().string());
        break;
    }
  });
  writeFileAtomically(file, text);
  if (format == CaveFormat::Compass) writeFileAtomically(compassProjectPath(file), project);
}

void exportCaveFormat(const SectionList& list, CaveFormat format, const fs::path& file,
                      const ExportDetails& details) {
  ExportSurvey survey;
  namingTheFile(file, [&] { survey = exportSurveyOf(list, details); });
  exportCaveFormat(survey, format, file);
}

}  // namespace korbi
