/*
 * Turns a Cave into the text of cave.json and that text back into a checked Cave. Reading goes
 * through parsedJson, which yields a JSON tree, then through one small reader for each kind of
 * entry; readers of objects take their keys through Fields and end by refusing whatever was not
 * taken. Bad content is thrown as a CaveError of kind Damaged. Corrections, ties and the fix are
 * checked against the sections last, on the sorted Cave. The writer builds its text by hand, so a
 * key added there needs its counterpart in the readers, or the file is refused when read again.
 */
#include "cave/cavejson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/paths.h"

namespace korbi {
namespace {

using Json = nlohmann::json;

CaveError damaged(const std::string& message) {
  return CaveError(CaveError::Kind::Damaged, message);
}

// A JSON string, escaped as JSON needs and nothing more.
std::string jsonString(const std::string& text) { return Json(text).dump(); }

// Leaves out the seconds, and parseDate without `seconds` sets them to 0, so a section's date
// survives the file to the minute. A date with a four-digit year comes out 16 characters long, the
// length parseDate asks for.
std::string dateText(const LocalDateTime& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year, date.month, date.day,
                date.hour, date.minute);
  return text;
}

// "yyyy-MM-dd HH:mm", or with `seconds` "yyyy-MM-dd HH:mm:ss", a real date and time.
std::optional<LocalDateTime> parseDate(const std::string& text, bool seconds = false) {
  // The length is tested first because everything after it reads at fixed places. With seconds the
  // text has 19 characters and the last field starts at 17; without, it ends after the minutes at
  // 16.
  if (text.size() != (seconds ? 19u : 16u) || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':' || (seconds && text[16] != ':')) {
    return std::nullopt;
  }
  // Gives -1 unless the number fills its whole field: "1x" reads as 1 but stops a character early,
  // so it fails like a text with no number at all.
  const auto field = [&](std::size_t at, std::size_t length) {
    int value = -1;
    const char* first = text.data() + at;
    const auto [end, problem] = std::from_chars(first, first + length, value);
    return problem == std::errc() && end == first + length ? value : -1;
  };
  LocalDateTime date{field(0, 4),  field(5, 2),  field(8, 2),
                     field(11, 2), field(14, 2), seconds ? field(17, 2) : 0};
  // A date is accepted only if fromFields gives back the very fields it was handed. The sign tests
  // catch the -1 of an unreadable field on their own, whatever fromFields makes of it.
  const LocalDateTime normal = LocalDateTime::fromFields(date.year, date.month, date.day, date.hour,
                                                         date.minute, date.second);
  if (date.year < 0 || date.month < 0 || date.day < 0 || date.hour < 0 || date.minute < 0 ||
      date.second < 0 || normal != date) {
    return std::nullopt;
  }
  return date;
}

// 64 hexadecimal digits are the 32 bytes of a SHA-256. Capitals are refused, so a hash has one
// spelling and blocks and transfers can be compared as plain strings.
bool isHash(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The members of one JSON object, each taken once; what is left over is an unknown key.
class Fields {
 public:
  // Keeps a reference, so the JSON value must outlive this object. `where` is the place shown in
  // messages; path adds a key to it, and nested readers pass that on, which builds up places such
  // as sections[2].corrections[0].leg.
  Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object.is_object()) throw damaged(where_ + " is not an object");
  }
  // Marks the key as taken even when it is absent, so asking for a key is what makes it known to
  // noOthers. A key holding JSON null counts as present and gives a pointer to that null, which
  // the callers' type tests then refuse.
  const Json* optional(const char* key) {
    taken_.insert(key);
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
  }
  const Json& required(const char* key) {
    const Json* value = optional(key);
    if (value == nullptr) throw damaged(where_ + " has no \"" + key + "\"");
    return *value;
  }
  std::string text(const char* key) {
    const Json& value = required(key);
    if (!value.is_string()) throw damaged(path(key) + " is not a text");
    return value.get<std::string>();
  }
  double number(const char* key, double fallback) {
    const Json* value = optional(key);
    if (value == nullptr) return fallback;
    if (!value->is_number()) throw damaged(path(key) + " is not a number");
    return value->get<double>();
  }
  std::string path(const std::string& key) const { return where_ + "." + key; }
  // Refuses a key no one asked for, which this version would drop when it writes the file.
  void noOthers() const {
    for (const auto& [key, value] : object_.items()) {
      if (!taken_.count(key)) {
        throw damaged(where_ + " has the unknown key " + jsonString(key) +
                      " (a newer KOrbi Link may have written it)");
      }
    }
  }

 private:
  const Json& object_;
  std::string where_;
  std::set<std::string> taken_;
};

// A station as cave.json writes it: the survey's name as given to it, a dot, its number.
CaveStation storedStation(const Json& value, const std::string& where) {
  if (!value.is_string()) throw damaged(where + " is not a station's name");
  const std::string text = value.get<std::string>();
  // Splits at the last dot: "A01.12" gives survey A01 and number 12. Without a dot `digits` stays
  // empty, and the test below refuses the text before it looks at the survey's name.
  const std::size_t dot = text.rfind('.');
  const std::string digits = dot == std::string::npos ? "" : text.substr(dot + 1);
  std::size_t number = 0;
  const auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (dot == std::string::npos || !isSurveyName(text.substr(0, dot)) || digits.empty() ||
      digits.size() > 9 || problem != std::errc() || end != digits.data() + digits.size() ||
      !std::isdigit(static_cast<unsigned char>(digits.front()))) {
    throw damaged(where + " " + jsonString(text) + " is not a station's name (SURVEY.N)");
  }
  return {text.substr(0, dot), number};
}

// A count of legs or stations, within what a section can hold.
std::size_t storedCount(const Json& value, const std::string& where) {
  // The type test comes before the conversion: -1 and 2.5 are numbers in JSON but not unsigned
  // ones. 0 and 1000000 both pass; whether the section has such a leg or station is not known
  // here.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 1000000) {
    throw damaged(where + " is not a leg's or station's number");
  }
  return value.get<std::size_t>();
}

LocalDateTime storedTime(Fields& fields) {
  const std::string time = fields.text("time");
  const std::optional<LocalDateTime> parsed = parseDate(time, true);
  if (!parsed) {
    throw damaged(fields.path("time") + " " + jsonString(time) + " is not yyyy-MM-dd HH:mm:ss");
  }
  return *parsed;
}

CaveCorrection storedCorrection(const Json& value, const std::string& where) {
  // The kind decides which keys are asked for, and so which are allowed. A split takes "station",
  // "survey" and its details; any other kind takes "leg", and a split that also has "leg" fails in
  // noOthers. `at` holds the station or the leg accordingly.
  Fields fields(value, where);
  CaveCorrection correction;
  const std::string kind = fields.text("kind");
  const std::optional<CorrectionKind> named = correctionKindNamed(kind);
  if (!named || std::string(correctionWord(*named)) != kind) {
    throw damaged(fields.path("kind") + " " + jsonString(kind) + " is no kind of correction");
  }
  correction.kind = *named;
  if (correction.kind == CorrectionKind::Split) {
    correction.at = storedCount(fields.required("station"), fields.path("station"));
    correction.survey = fields.text("survey");
    correction.details.waterLevel = fields.number("waterLevel", 0);
    correction.details.declination = fields.number("declination", 0);
    correction.details.team = fields.text("team");
  } else {
    correction.at = storedCount(fields.required("leg"), fields.path("leg"));
  }
  if (replacesReading(correction.kind)) {
    // Here the value has no fallback: required refuses a missing key and this test a wrong type,
    // so the 0 given to number below is never used.
    if (!fields.required("value").is_number()) {
      throw damaged(fields.path("value") + " is not a number");
    }
    correction.value = fields.number("value", 0);
  }
  correction.reason = fields.text("reason");
  correction.time = storedTime(fields);
  fields.noOthers();
  return correction;
}

StationNote storedNote(const Json& value, const std::string& where) {
  Fields fields(value, where);
  StationNote note;
  note.station = storedCount(fields.required("station"), fields.path("station"));
  const std::string kind = fields.text("kind");
  const std::optional<NoteKind> named = noteKindNamed(kind);
  if (!named) throw damaged(fields.path("kind") + " " + jsonString(kind) + " is no kind of note");
  note.kind = *named;
  note.text = fields.text("text");
  note.time = storedTime(fields);
  fields.noOthers();
  return note;
}

CaveSection storedSection(const Json& value, const std::string& where, std::uint64_t version) {
  // `version` is passed down from the document because it decides whether "corrections" and
  // "notes" are asked for at all. The water level, declination and team may be missing, which
  // leaves 0 for the numbers; survey, name, date, legs and both hashes must be there.
  Fields fields(value, where);
  CaveSection section;
  section.survey = fields.text("survey");
  if (!isSurveyName(section.survey)) {
    throw damaged(fields.path("survey") + " " + jsonString(section.survey) +
                  " is not a survey name (letters, digits and _)");
  }
  section.name = fields.text("name");
  const std::string date = fields.text("date");
  const std::optional<LocalDateTime> parsed = parseDate(date);
  if (!parsed)
    throw damaged(fields.path("date") + " " + jsonString(date) + " is not yyyy-MM-dd HH:mm");
  section.date = *parsed;
  const Json& legs = fields.required("legs");
  if (!legs.is_number_unsigned() || legs.get<std::uint64_t>() > 1000000) {
    throw damaged(fields.path("legs") + " is not a number of legs");
  }
  section.legs = legs.get<std::size_t>();
  for (auto [key, hash] :
       {std::pair{"block", &section.block}, std::pair{"transfer", &section.transfer}}) {
    *hash = fields.text(key);
    if (!isHash(*hash)) throw damaged(fields.path(key) + " is not a SHA-256 in hexadecimal");
  }
  section.details.waterLevel = fields.number("waterLevel", 0);
  section.details.declination = fields.number("declination", 0);
  const Json* team = fields.optional("team");
  if (team != nullptr) {
    if (!team->is_string()) throw damaged(fields.path("team") + " is not a text");
    section.details.team = team->get<std::string>();
  }
  if (auto problem = detailsProblem(section.details)) throw damaged(where + ": " + *problem);
  // Version 1 has neither; there the keys are unknown.
  if (version >= 2) {
    if (const Json* list = fields.optional("corrections")) {
      if (!list->is_array()) throw damaged(fields.path("corrections") + " is not a list");
      for (std::size_t i = 0; i < list->size(); ++i) {
        section.corrections.push_back(
            storedCorrection((*list)[i], fields.path("corrections[" + std::to_string(i) + "]")));
      }
      // Puts the list in one order whatever order the file has: by leg or station number, then by
      // kind. Corrections alike in both keep their file order, as the sort is stable.
      std::stable_sort(section.corrections.begin(), section.corrections.end(),
                       [](const CaveCorrection& a, const CaveCorrection& b) {
                         return a.at != b.at ? a.at < b.at : a.kind < b.kind;
                       });
    }
    if (const Json* list = fields.optional("notes")) {
      if (!list->is_array()) throw damaged(fields.path("notes") + " is not a list");
      for (std::size_t i = 0; i < list->size(); ++i) {
        section.notes.push_back(
            storedNote((*list)[i], fields.path("notes[" + std::to_string(i) + "]")));
      }
      std::stable_sort(
          section.notes.begin(), section.notes.end(),
          [](const StationNote& a, const StationNote& b) { return a.station < b.station; });
    }
  }
  fields.noOthers();
  return section;
}

IncompleteTransfer storedIncomplete(const Json& value, const std::string& where) {
  Fields fields(value, where);
  IncompleteTransfer gap;
  gap.transfer = fields.text("transfer");
  if (!isHash(gap.transfer))
    throw damaged(fields.path("transfer") + " is not a SHA-256 in hexadecimal");
  const Json& cut = fields.required("cut");
  if (!cut.is_boolean()) throw damaged(fields.path("cut") + " is not true or false");
  gap.cut = cut.get<bool>();
  gap.decoded = storedCount(fields.required("decoded"), fields.path("decoded"));
  const Json* stoppedAt = fields.optional("stoppedAt");
  const Json* undecoded = fields.optional("undecoded");
  // The two keys describe one stop, so one without the other is refused here; below, testing
  // stoppedAt alone is enough to know that undecoded is there too.
  if ((stoppedAt == nullptr) != (undecoded == nullptr)) {
    throw damaged(where + " has one of stoppedAt and undecoded: it needs both or neither");
  }
  if (stoppedAt != nullptr) {
    for (const auto& [json, key] : {std::pair{stoppedAt, "stoppedAt"}, {undecoded, "undecoded"}}) {
      if (!json->is_number_unsigned()) throw damaged(fields.path(key) + " is not a byte count");
    }
    gap.stoppedAt = stoppedAt->get<std::size_t>();
    gap.undecoded = undecoded->get<std::size_t>();
  } else if (!gap.cut) {
    // Without a stop only the cut is left as a reason for the mark, so "cut": false with no byte
    // counts would mark nothing.
    throw damaged(where + " marks a transfer that is neither cut nor stopped");
  }
  fields.noOthers();
  return gap;
}

CaveFix storedFix(const Json& value) {
  Fields fields(value, "fix");
  CaveFix fix{storedStation(fields.required("station"), "fix.station"), std::nullopt};
  const Json* east = fields.optional("east");
  const Json* north = fields.optional("north");
  const Json* altitude = fields.optional("altitude");
  // These are pointers, so the test is whether the keys are there: a coordinate of 0 counts as
  // given. A fix with a station alone is valid and leaves `at` empty.
  if (east || north || altitude) {
    if (!east || !north || !altitude) {
      throw damaged("fix has some of east, north and altitude: it needs all three or none");
    }
    Position at{fields.number("east", 0), fields.number("north", 0), fields.number("altitude", 0)};
    for (const double coordinate : {at.east, at.north, at.up}) {
      if (!withinRange(coordinate, kCoordinateRange)) {
        throw damaged("fix has a coordinate that is not " + describeRange(kCoordinateRange));
      }
    }
    fix.at = at;
  }
  fields.noOthers();
  return fix;
}

// "line 3, column 14" of a byte offset in the text.
std::string placeOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

Json parsedJson(std::string_view text) {
  // Keys given twice would lose one of their values without a word; nesting deeper than the
  // format's own is no cave.
  std::vector<std::set<std::string>> keys;
  // `keys` is a stack with one set for each object still open, so two sections may both have a
  // "name" while one section may not have two. cave.json itself nests five deep at most: the
  // document, its sections, a section, its corrections, a correction.
  const Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth > 8) throw damaged("the text nests deeper than cave.json does");
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
          throw damaged("the key " + parsed.dump() + " is given twice in one object");
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check);
  } catch (const Json::parse_error& error) {
    // The library's message names the byte; the line and column are easier to find.
    std::string what = error.what();
    const std::size_t colon = what.find("parse error");
    if (colon != std::string::npos) what = what.substr(colon);
    // error.byte counts from 1 and placeOf from 0; a byte of 0 stays 0, because the unsigned
    // subtraction would wrap round.
    throw damaged("it is not JSON text: " + placeOf(text, error.byte > 0 ? error.byte - 1 : 0) +
                  ": " + what);
  } catch (const Json::exception& error) {
    // A number too large for any reader, say.
    throw damaged(std::string("it is not JSON text a cave can hold: ") + error.what());
  }
}

// One correction on one line, its keys in one order.
std::string correctionText(const CaveCorrection& c) {
  // The keys must be those storedCorrection asks for under the same kind, since its noOthers
  // refuses any more.
  std::string out = "{\"kind\": " + jsonString(std::string(correctionWord(c.kind)));
  if (c.kind == CorrectionKind::Split) {
    out += ", \"station\": " + std::to_string(c.at) + ", \"survey\": " + jsonString(c.survey) +
           ", \"waterLevel\": " + exactNumber(c.details.waterLevel) +
           ", \"declination\": " + exactNumber(c.details.declination) +
           ", \"team\": " + jsonString(c.details.team);
  } else {
    out += ", \"leg\": " + std::to_string(c.at);
  }
  if (replacesReading(c.kind)) out += ", \"value\": " + exactNumber(c.value);
  return out + ", \"reason\": " + jsonString(c.reason) +
         ", \"time\": " + jsonString(c.time.isoDateTime()) + "}";
}

}  // namespace

std::string caveJsonText(const Cave& cave) {
  // Dumping a whole nlohmann::json object would sort its keys by name; putting the text together
  // piece by piece keeps them in the order written here.
  std::string out = "{\n";
  out += "  \"format\": " + jsonString(std::string(kCaveFormatName)) + ",\n";
  // The lowest version that holds the cave, which earlier versions of the program still read.
  const int version = !cave.incomplete.empty() ? 3 : hasCorrections(cave) ? 2 : 1;
  // The number has to agree with what the readers ask for: storedSection takes corrections and
  // notes from version 2 on and parseCaveJson takes "incomplete" from version 3. Below that the
  // same key is unknown and the file refused.
  out += "  \"version\": " + std::to_string(version) + ",\n";
  out += "  \"name\": " + jsonString(cave.name) + ",\n";
  if (cave.fix) {
    out += "  \"fix\": {\"station\": " + jsonString(stationText(cave.fix->station));
    if (cave.fix->at) {
      out += ", \"east\": " + exactNumber(cave.fix->at->east) +
             ", \"north\": " + exactNumber(cave.fix->at->north) +
             ", \"altitude\": " + exactNumber(cave.fix->at->up);
    }
    out += "},\n";
  }
  out += "  \"sections\": [";
  for (std::size_t i = 0; i < cave.sections.size(); ++i) {
    const CaveSection& s = cave.sections[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\n";
    out += "      \"survey\": " + jsonString(s.survey) + ",\n";
    out += "      \"name\": " + jsonString(s.name) + ",\n";
    out += "      \"date\": " + jsonString(dateText(s.date)) + ",\n";
    out += "      \"legs\": " + std::to_string(s.legs) + ",\n";
    out += "      \"waterLevel\": " + exactNumber(s.details.waterLevel) + ",\n";
    out += "      \"declination\": " + exactNumber(s.details.declination) + ",\n";
    out += "      \"team\": " + jsonString(s.details.team) + ",\n";
    out += "      \"block\": " + jsonString(s.block) + ",\n";
    // No comma here: "corrections" and "notes" may both be left out, so each brings its own comma
    // in front.
    out += "      \"transfer\": " + jsonString(s.transfer);
    if (!s.corrections.empty()) {
      out += ",\n      \"corrections\": [";
      for (std::size_t k = 0; k < s.corrections.size(); ++k) {
        out += (k == 0 ? "\n" : ",\n") + std::string(8, ' ') + correctionText(s.corrections[k]);
      }
      out += "\n      ]";
    }
    if (!s.notes.empty()) {
      out += ",\n      \"notes\": [";
      for (std::size_t k = 0; k < s.notes.size(); ++k) {
        const StationNote& note = s.notes[k];
        out += (k == 0 ? "\n" : ",\n") + std::string(8, ' ') +
               "{\"station\": " + std::to_string(note.station) +
               ", \"kind\": " + jsonString(std::string(noteWord(note.kind))) +
               ", \"text\": " + jsonString(note.text) +
               ", \"time\": " + jsonString(note.time.isoDateTime()) + "}";
      }
      out += "\n      ]";
    }
    out += "\n    }";
  }
  // An empty list stays on one line as []; otherwise the bracket goes on a line of its own. The
  // comma is certain, because "ties" is written for every cave and comes last.
  out += cave.sections.empty() ? "],\n" : "\n  ],\n";
  if (!cave.incomplete.empty()) {
    out += "  \"incomplete\": [";
    for (std::size_t i = 0; i < cave.incomplete.size(); ++i) {
      const IncompleteTransfer& gap = cave.incomplete[i];
      out += (i == 0 ? "\n" : ",\n") + std::string(4, ' ') +
             "{\"transfer\": " + jsonString(gap.transfer) +
             ", \"cut\": " + (gap.cut ? "true" : "false") +
             ", \"decoded\": " + std::to_string(gap.decoded);
      // storedIncomplete wants both byte counts or neither, so the two are written together.
      if (gap.stoppedAt) {
        out += ", \"stoppedAt\": " + std::to_string(*gap.stoppedAt) +
               ", \"undecoded\": " + std::to_string(gap.undecoded);
      }
      out += "}";
    }
    out += "\n  ],\n";
  }
  out += "  \"ties\": [";
  for (std::size_t i = 0; i < cave.ties.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "    [" + jsonString(stationText(cave.ties[i].first)) + ", " +
           jsonString(stationText(cave.ties[i].second)) + "]";
  }
  out += cave.ties.empty() ? "]\n" : "\n  ]\n";
  return out + "}\n";
}

Cave parseCaveJson(std::string_view text) {
  const Json document = parsedJson(text);
  if (!document.is_object()) throw damaged("it holds no JSON object");
  // The format and its version first: a newer file may differ in everything else.
  const auto format = document.find("format");
  if (format == document.end() || !format->is_string() ||
      format->get<std::string>() != kCaveFormatName) {
    throw damaged("it is not a KOrbi Link cave (its \"format\" is not " +
                  jsonString(std::string(kCaveFormatName)) + ")");
  }
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_unsigned() || *version == 0) {
    throw damaged("its \"version\" is not a version number");
  }
  // Compared as 64 bits, so a huge number is not shortened to a small one: 4294967297 cut to 32
  // bits would be 1 and pass as a known version.
  if (version->get<std::uint64_t>() > static_cast<std::uint64_t>(kCaveFormatVersion)) {
    throw damaged("it was written by a newer KOrbi Link (cave format version " + version->dump() +
                  "; this one reads version " + std::to_string(kCaveFormatVersion) + ")");
  }

  Fields fields(document, "cave.json");
  // Both are already checked; taking them here keeps noOthers from refusing them.
  fields.required("format");
  fields.required("version");
  Cave cave;
  cave.name = fields.text("name");
  const Json& sections = fields.required("sections");
  if (!sections.is_array()) throw damaged("sections is not a list");
  std::set<std::string> surveys;
  std::set<std::string> blocks;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string where = "sections[" + std::to_string(i) + "]";
    CaveSection section = storedSection(sections[i], where, version->get<std::uint64_t>());
    // The set holds lower case names, so A01 and a01 collide, while the section keeps its own
    // spelling.
    if (!surveys.insert(lowerCase(section.survey)).second) {
      throw damaged(where + ": the survey name " + section.survey +
                    " is taken by another section (names differ in more than letter case)");
    }
    if (!blocks.insert(section.block).second) {
      throw damaged(where + " (" + section.survey + ") is the same section as another one (block " +
                    section.block + ")");
    }
    cave.sections.push_back(std::move(section));
  }
  const Json& ties = fields.required("ties");
  if (!ties.is_array()) throw damaged("ties is not a list");
  for (std::size_t i = 0; i < ties.size(); ++i) {
    const std::string where = "ties[" + std::to_string(i) + "]";
    if (!ties[i].is_array() || ties[i].size() != 2) throw damaged(where + " is not two stations");
    CaveStation a = storedStation(ties[i][0], where);
    CaveStation b = storedStation(ties[i][1], where);
    // Orders the two stations, so that a tie has one form whichever way round the file gives it;
    // the sort of the ties below can then put equal ties side by side.
    if (b < a) std::swap(a, b);
    cave.ties.push_back({std::move(a), std::move(b)});
  }
  if (const Json* fix = fields.optional("fix")) cave.fix = storedFix(*fix);
  // Versions before 3 have none; there the key is unknown.
  if (version->get<std::uint64_t>() >= 3) {
    if (const Json* list = fields.optional("incomplete")) {
      if (!list->is_array()) throw damaged("incomplete is not a list");
      for (std::size_t i = 0; i < list->size(); ++i) {
        IncompleteTransfer gap =
            storedIncomplete((*list)[i], "incomplete[" + std::to_string(i) + "]");
        // Needs the sections already read. The transfer's hash alone links a mark to its sections,
        // and several sections may share one transfer, so a single match is enough.
        if (std::none_of(cave.sections.begin(), cave.sections.end(),
                         [&](const CaveSection& s) { return s.transfer == gap.transfer; })) {
          throw damaged("incomplete[" + std::to_string(i) +
                        "] marks a transfer no section comes from");
        }
        cave.incomplete.push_back(std::move(gap));
      }
      std::sort(cave.incomplete.begin(), cave.incomplete.end(),
                [](const IncompleteTransfer& a, const IncompleteTransfer& b) {
                  return a.transfer < b.transfer;
                });
      // After the sort equal transfers are neighbours, so comparing each with the one before finds
      // any double. Starting at 1 also leaves a list of none or one alone.
      for (std::size_t i = 1; i < cave.incomplete.size(); ++i) {
        if (cave.incomplete[i].transfer == cave.incomplete[i - 1].transfer) {
          throw damaged("incomplete marks the transfer " + cave.incomplete[i].transfer + " twice");
        }
      }
    }
  }
  fields.noOthers();

  // Sorted only now, because until here the messages name a section or tie by its place in the
  // file, which the sort would change.
  std::sort(cave.sections.begin(), cave.sections.end(), comesBefore);
  std::sort(cave.ties.begin(), cave.ties.end());
  // The corrections first: the surveys the ties and fix name depend on the splits.
  if (auto problem = correctionsProblem(cave)) throw damaged(*problem);
  if (auto problem = tiesAndFixProblem(cave)) throw damaged(*problem);
  return cave;
}

}  // namespace korbi
