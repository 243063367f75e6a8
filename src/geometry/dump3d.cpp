/*
 * Reads the text dump3d writes into a CavernModel, strictly: a word, a space or a line out of
 * place throws a Dump3dError with its line number. The text is cut into lines, and a LineReader
 * takes each apart from left to right, so the reads must come in the order of the fields. Header
 * lines are read up to "--", then items up to STOP, which must be there. The reader holds views
 * into the caller's text, and what the model keeps is copied out of them.
 */
#include "geometry/dump3d.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace korbi {

Dump3dError::Dump3dError(std::size_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

namespace {

// The words of one line, read from the left.
class LineReader {
 public:
  // The text is not copied and must outlive the reader and the words it gives. `number` is used
  // for errors alone.
  LineReader(std::string_view text, std::size_t number) : rest_(text), number_(number) {}

  [[noreturn]] void refuse(const std::string& reason) const { throw Dump3dError(number_, reason); }

  bool done() const { return rest_.empty(); }

  // The next word, up to a space or the end; a line holds single spaces only.
  std::string_view word() {
    if (rest_.empty()) refuse("the line ends too soon");
    const std::size_t space = rest_.find(' ');
    const std::string_view word = rest_.substr(0, space);
    if (word.empty()) refuse("two spaces in a row");
    // Cut here, the rest is empty both after the last word and after a space at the end; the next
    // line tells the two apart.
    rest_ = space == std::string_view::npos ? std::string_view() : rest_.substr(space + 1);
    if (space != std::string_view::npos && rest_.empty()) refuse("a space at the end of the line");
    return word;
  }

  double number() {
    const std::string_view text = word();
    double value = 0;
    // The fixed format takes no exponent, so "1e5" stops at the "e" and is refused by the test of
    // `end`. from_chars does read "inf" and "nan", which is why isfinite is tested too.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
      refuse("\"" + std::string(text) + "\" is not a number");
    return value;
  }

  ModelPoint point() {
    // Three statements, so that the words are taken in the order x, y, z.
    ModelPoint at;
    at.x = number();
    at.y = number();
    at.z = number();
    return at;
  }

  // "[name]": names may hold spaces and brackets, so the name ends at the line's last "]".
  std::string bracketed() {
    if (rest_.empty() || rest_.front() != '[') refuse("a name in brackets is missing");
    // From "[a]b] FIXED" this takes the name "a]b" and leaves "FIXED" to be read. "[]" gives an
    // empty name, which the caller must judge.
    const std::size_t close = rest_.rfind(']');
    if (close == 0 || close == std::string_view::npos) refuse("the name's \"]\" is missing");
    std::string name(rest_.substr(1, close - 1));
    rest_ = rest_.substr(close + 1);
    if (!rest_.empty()) {
      if (rest_.front() != ' ') refuse("no space after the name");
      rest_.remove_prefix(1);
      if (rest_.empty()) refuse("a space at the end of the line");
    }
    return name;
  }

  // The rest of the line as it stands.
  std::string_view rest() {
    const std::string_view all = rest_;
    rest_ = {};
    return all;
  }

  // The rest between double quotes: TITLE "..." (a title may hold quotes of its own).
  std::string quoted() {
    const std::string_view all = rest();
    // The length test keeps a single quote from serving as both ends. Quotes inside stay as they
    // are, since just the outer pair is cut off.
    if (all.size() < 2 || all.front() != '"' || all.back() != '"')
      refuse("the text is not in double quotes");
    return std::string(all.substr(1, all.size() - 2));
  }

 private:
  std::string_view rest_;
  std::size_t number_;
};

// Tests the shape and not the calendar: 2019.99.99 passes.
bool isDate(std::string_view word) {
  // 2019.01.02, or a range 2019.01.01-2019.12.31 (dump3d --show-dates).
  const auto single = [](std::string_view text) {
    if (text.size() != 10 || text[4] != '.' || text[7] != '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
  };
  // Two dates of 10 characters and the hyphen between them make 21.
  if (word.size() == 21 && word[10] == '-')
    return single(word.substr(0, 10)) && single(word.substr(11));
  return single(word);
}

// What follows a leg's survey name: STYLE=..., the leg's flags and its dates.
unsigned legFlags(LineReader& line) {
  // Reads to the end of the line, so nothing may follow the flags. They may come in any order, and
  // a repeated one changes nothing.
  unsigned flags = 0;
  while (!line.done()) {
    const std::string_view word = line.word();
    // The style is dropped, as a ModelLeg has no place for it. "STYLE=" with nothing after it
    // falls through and is refused.
    if (word.starts_with("STYLE=") && word.size() > 6) continue;
    if (word == "SURFACE") {
      flags |= kLegSurface;
    } else if (word == "DUPLICATE") {
      flags |= kLegDuplicate;
    } else if (word == "SPLAY") {
      flags |= kLegSplay;
    } else if (!isDate(word)) {
      line.refuse("unknown leg flag \"" + std::string(word) + "\"");
    }
  }
  return flags;
}

// Works as legFlags does, but with no style and no dates: a word outside this list is refused.
unsigned stationFlags(LineReader& line) {
  unsigned flags = 0;
  while (!line.done()) {
    const std::string_view word = line.word();
    if (word == "SURFACE") {
      flags |= kStationSurface;
    } else if (word == "UNDERGROUND") {
      flags |= kStationUnderground;
    } else if (word == "ENTRANCE") {
      flags |= kStationEntrance;
    } else if (word == "EXPORTED") {
      flags |= kStationExported;
    } else if (word == "FIXED") {
      flags |= kStationFixed;
    } else if (word == "ANON") {
      flags |= kStationAnonymous;
    } else if (word == "WALL") {
      flags |= kStationWall;
    } else {
      line.refuse("unknown station flag \"" + std::string(word) + "\"");
    }
  }
  return flags;
}

// "#legs 4, len 40.00m, E 0.00 H 0.00 V 0.00"
TraverseError traverseError(LineReader& line) {
  const auto expect = [&](std::string_view wanted) {
    if (line.word() != wanted) line.refuse("ERROR_INFO does not read as dump3d writes it");
  };
  // Takes a number with its punctuation attached: "40.00m," with the suffix "m," gives 40.
  const auto withSuffix = [&](std::string_view suffix) {
    std::string_view word = line.word();
    if (!word.ends_with(suffix)) line.refuse("ERROR_INFO does not read as dump3d writes it");
    word.remove_suffix(suffix.size());
    // The number is read by a second reader to get the same strict rules. Its line number 0 is
    // never seen, because its error is caught and thrown again with the true line.
    LineReader inner(word, 0);
    double value = 0;
    try {
      value = inner.number();
    } catch (const Dump3dError&) {
      line.refuse("\"" + std::string(word) + "\" is not a number");
    }
    return value;
  };
  TraverseError info;
  expect("#legs");
  const double legs = withSuffix(",");
  // The range is tested before the cast, since casting a double too large for int is undefined.
  // 4.5 is refused by the comparison with its floor.
  if (legs < 0 || legs > 1e9 || legs != std::floor(legs)) line.refuse("a count of legs is whole");
  info.legs = static_cast<int>(legs);
  expect("len");
  info.length = withSuffix("m,");
  expect("E");
  info.error = line.number();
  expect("H");
  info.horizontalError = line.number();
  expect("V");
  info.verticalError = line.number();
  if (!line.done()) line.refuse("more than ERROR_INFO holds");
  return info;
}

}  // namespace

// One pass over the text with three states: header, items after "--", and stopped. A throw leaves
// the caller without a model, so no half-read one gets out.
CavernModel parseDump3d(std::string_view text) {
  CavernModel model;
  bool inItems = false;
  bool stopped = false;
  std::optional<ModelPoint> pen;  // where the last MOVE or LINE ended
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    // On a last line without a newline `end` is npos, and substr takes all that is left.
    std::string_view content = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Takes off the carriage return of a Windows line ending, which would otherwise stick to the
    // last word.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    LineReader line(content, number);
    if (stopped) {
      // Empty lines are accepted after STOP, though refused before it.
      if (!content.empty()) line.refuse("text after STOP");
      continue;
    }
    if (content.empty()) line.refuse("an empty line");
    if (content.find('\0') != std::string_view::npos) line.refuse("a NUL byte");

    if (!inItems) {
      // Compared as a whole line, before a word is taken from it; the same goes for EXTENDED
      // ELEVATION, which holds a space.
      if (content == "--") {
        inItems = true;
        continue;
      }
      if (content == "EXTENDED ELEVATION") {
        model.extendedElevation = true;
        continue;
      }
      const std::string_view keyword = line.word();
      if (keyword == "TITLE") {
        model.title = line.quoted();
      } else if (keyword == "DATE") {
        // Checked for its form and dropped, as the model keeps no date; the two numbers below are
        // treated alike.
        line.quoted();
      } else if (keyword == "DATE_NUMERIC" || keyword == "VERSION") {
        line.number();
        if (!line.done()) line.refuse("more than one number");
      } else if (keyword == "CS") {
        const std::string_view system = line.rest();
        if (system.empty()) line.refuse("CS names no coordinate system");
        model.coordinateSystem = std::string(system);
      } else if (keyword == "SEPARATOR") {
        // Taken as the rest of the line and not as a word, so that the separator may be a space: '
        // ' between quotes.
        const std::string_view quoted = line.rest();
        if (quoted.size() != 3 || quoted.front() != '\'' || quoted.back() != '\'')
          line.refuse("the separator is one character in single quotes");
        model.separator = quoted[1];
      } else {
        line.refuse("unknown header line \"" + std::string(keyword) + "\"");
      }
      continue;
    }

    const std::string_view keyword = line.word();
    if (keyword == "NODE") {
      ModelStation station;
      station.at = line.point();
      station.name = line.bracketed();
      station.flags = stationFlags(line);
      // Tested after the flags have been read, because ANON, which allows the empty name, comes
      // behind it on the line.
      if (station.name.empty() && !station.has(kStationAnonymous))
        line.refuse("a station without a name");
      model.addStation(std::move(station));
    } else if (keyword == "MOVE") {
      pen = line.point();
      if (!line.done()) line.refuse("MOVE takes three numbers");
    } else if (keyword == "LINE") {
      if (!pen) line.refuse("LINE with no MOVE before it");
      ModelLeg leg;
      leg.from = *pen;
      leg.to = line.point();
      leg.survey = line.bracketed();
      leg.flags = legFlags(line);
      // The next LINE starts where this one ended: MOVE to A, LINE to B, LINE to C gives the legs
      // A-B and B-C.
      pen = leg.to;
      model.legs.push_back(std::move(leg));
    } else if (keyword == "LEG") {
      // A LEG carries both its ends, so it needs no MOVE before it and leaves the pen where it
      // was.
      ModelLeg leg;
      leg.from = line.point();
      leg.to = line.point();
      leg.survey = line.bracketed();
      leg.flags = legFlags(line);
      model.legs.push_back(std::move(leg));
    } else if (keyword == "ERROR_INFO") {
      model.traverseErrors.push_back(traverseError(line));
    } else if (keyword == "XSECT") {
      // Passage dimensions (left, right, up, down) at a station: not positions, so not kept.
      for (int i = 0; i < 4; ++i) line.number();
      line.bracketed();
      while (!line.done())
        if (!isDate(line.word())) line.refuse("XSECT ends with a date or nothing");
    } else if (keyword == "XSECT_END") {
      if (!line.done()) line.refuse("XSECT_END stands alone");
    } else if (keyword == "STOP") {
      if (!line.done()) line.refuse("STOP stands alone");
      stopped = true;
    } else {
      line.refuse("unknown item \"" + std::string(keyword) + "\"");
    }
  }
  if (!stopped) throw Dump3dError(number + 1, "the dump ends before STOP");
  return model;
}

}  // namespace korbi
