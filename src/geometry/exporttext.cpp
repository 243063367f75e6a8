/*
 * Produces the pieces of text that export files are built from: decimal numbers, and names or
 * notes reduced to characters a format can hold. shortNumber and plainNumber both trim the output
 * of fixed(), and so share its range and its exceptions, while scaledText works on integers alone.
 * asciiText and quotedText walk the input one UTF-8 sequence at a time; the first spells
 * everything in ASCII, the second keeps other letters and only removes what would break a quoted
 * one-line field. teamMembers splits its list and cleans each name with quotedText. The functions
 * keep no state between calls.
 */
#include "geometry/exporttext.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "base/utf8.h"
#include "geometry/legchecks.h"
#include "survey/surveytypes.h"

namespace korbi {
namespace {

// The ASCII spelling of U+00A0..U+017F, in order; "?" where there is none.
constexpr std::array<std::string_view, 0x180 - 0xA0> kLatinAscii{
    // U+00A0: no-break space, inverted exclamation mark, cent, pound, currency, yen, broken bar,
    // section, diaeresis, copyright, ordinal a, left guillemet, not, soft hyphen, registered,
    // macron.
    " ",
    "!",
    "c",
    "?",
    "?",
    "?",
    "|",
    "?",
    "\"",
    "(c)",
    "a",
    "\"",
    "?",
    "-",
    "(R)",
    "-",
    // U+00B0: degree, plus-minus, superscript 2 and 3, acute, micro, pilcrow, middle dot, cedilla,
    // superscript 1, ordinal o, right guillemet, fractions, inverted question mark.
    " deg",
    "+/-",
    "2",
    "3",
    "'",
    "u",
    "?",
    ".",
    ",",
    "1",
    "o",
    "\"",
    "1/4",
    "1/2",
    "3/4",
    "?",
    // U+00C0
    "A",
    "A",
    "A",
    "A",
    "A",
    "A",
    "AE",
    "C",
    "E",
    "E",
    "E",
    "E",
    "I",
    "I",
    "I",
    "I",
    // U+00D0
    "D",
    "N",
    "O",
    "O",
    "O",
    "O",
    "O",
    "x",
    "O",
    "U",
    "U",
    "U",
    "U",
    "Y",
    "TH",
    "ss",
    // U+00E0
    "a",
    "a",
    "a",
    "a",
    "a",
    "a",
    "ae",
    "c",
    "e",
    "e",
    "e",
    "e",
    "i",
    "i",
    "i",
    "i",
    // U+00F0
    "d",
    "n",
    "o",
    "o",
    "o",
    "o",
    "o",
    "/",
    "o",
    "u",
    "u",
    "u",
    "u",
    "y",
    "th",
    "y",
    // U+0100
    "A",
    "a",
    "A",
    "a",
    "A",
    "a",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "C",
    "c",
    "D",
    "d",
    // U+0110
    "D",
    "d",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "E",
    "e",
    "G",
    "g",
    "G",
    "g",
    // U+0120
    "G",
    "g",
    "G",
    "g",
    "H",
    "h",
    "H",
    "h",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    "I",
    "i",
    // U+0130
    "I",
    "i",
    "IJ",
    "ij",
    "J",
    "j",
    "K",
    "k",
    "k",
    "L",
    "l",
    "L",
    "l",
    "L",
    "l",
    "L",
    // U+0140
    "l",
    "L",
    "l",
    "N",
    "n",
    "N",
    "n",
    "N",
    "n",
    "'n",
    "N",
    "n",
    "O",
    "o",
    "O",
    "o",
    // U+0150
    "O",
    "o",
    "OE",
    "oe",
    "R",
    "r",
    "R",
    "r",
    "R",
    "r",
    "S",
    "s",
    "S",
    "s",
    "S",
    "s",
    // U+0160
    "S",
    "s",
    "T",
    "t",
    "T",
    "t",
    "T",
    "t",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    "U",
    "u",
    // U+0170
    "U",
    "u",
    "U",
    "u",
    "W",
    "w",
    "Y",
    "y",
    "Y",
    "Z",
    "z",
    "Z",
    "z",
    "Z",
    "z",
    "s",
};

// Looks up U+00A0 to U+017F by offset and the listed punctuation by case; anything else becomes
// "?". For example U+00E9 is at 0xE9 - 0xA0 = 73, which holds "e". The table must keep one entry
// per code point, because a missing or extra one would shift all those after it.
std::string_view asciiSpelling(char32_t c) {
  if (c >= 0xA0 && c < 0x180) return kLatinAscii[c - 0xA0];
  switch (c) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return "-";
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return "\"";
    case 0x2026:
      return "...";
    case 0x2022:
      return "*";
    default:
      return "?";
  }
}

}  // namespace

std::string fixed(double value, int decimals) {
  // NaN and infinity have no decimal form. The limit of 1e15 also bounds the digits before the
  // point to fifteen, so the buffer has ample room for the nine decimals plainNumber asks for.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
    throw std::domain_error("the number " + std::to_string(value) +
                            " cannot be written as a plain decimal");
  }
  std::array<char, 64> buffer{};
  // to_chars writes a "." whatever the locale. Adding 0.0 turns a negative zero into a plain one.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value + 0.0,
                                    std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) throw std::domain_error("the number cannot be written");
  std::string text(buffer.data(), result.ptr);
  // A small negative value can round to zero and keep its sign: -0.001 with two decimals comes out
  // as "-0.00" and is returned as "0.00".
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
  return text;
}

std::string shortNumber(double value) {
  std::string text = fixed(value, 2);
  // The point stops the trimming, so zeros of the whole part survive: "180.00" becomes "180." here
  // and "180" below, while "12.50" becomes "12.5".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// Writes up to nine decimals without trailing zeros, but keeps at least `least` of them. `least`
// must not exceed nine, as erase would then start past the end of the text and throw.
std::string plainNumber(double value, int least) {
  std::string text = fixed(value, 9);
  const std::size_t point = text.find('.');
  // The later of two cut points wins. For 1.5 with least 2 the text is "1.500000000": the last
  // non-zero digit ends at 3, the least length is 4, and "1.50" remains.
  text.erase(std::max(text.find_last_not_of('0') + 1, point + 1 + static_cast<std::size_t>(least)));
  if (text.back() == '.') text.pop_back();
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
  return text;
}

std::string scaledText(std::int64_t value, std::int64_t per) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(per));
  // The widths fit hundredths and tenths. The remainder needs its leading zero back: 1205 per 100
  // leaves 5, which must read "12.05" and not "12.5".
  const std::size_t width = per == 100 ? 2 : 1;
  fraction.insert(0, width - fraction.size(), '0');
  // The sign is added separately because the whole part may be 0: -5 per 100 gives "-0.05".
  return (value < 0 ? "-" : "") + std::to_string(magnitude / per) + "." + fraction;
}

std::string hourMinute(const LocalDateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", date.hour, date.minute);
  return text;
}

std::string sectionComment(const Section& section) {
  std::string text = "Section " + escapedName(section.name) + ", " +
                     std::string(nameOf(section.direction)) + ", recorded " +
                     section.date.isoDate() + " " + hourMinute(section.date);
  if (section.shots.empty()) text += ", no shots";
  return text;
}

// Survey names may hold letters, digits and "_" in every reader.
std::string surveyBase(std::string_view name) {
  std::string base;
  for (const char c : name) {
    // The cast is needed because isalnum is undefined for a negative char. The 0x80 test keeps out
    // letters that only the current locale knows.
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      base += c;
    } else {
      // Works byte by byte, so a two-byte UTF-8 letter becomes "__". Different names can end up
      // equal, as "A B" and "AXB" do; surveyNamesFor tells them apart afterwards.
      base += c == ' ' ? 'X' : '_';
    }
  }
  // An empty name still has to yield a usable survey name.
  return base.empty() ? "_" : base;
}

std::string asciiText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(text, i);
    i += sequence.length;
    const char32_t c = sequence.codePoint;
    // Tested first, so that the code point is used only when the sequence is well formed.
    if (!sequence.wellFormed) {
      out += '?';
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      // Control characters, line breaks among them, become blanks, which keeps the result on one
      // line. This test must precede the plain ASCII one, which would copy them.
      out += ' ';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // One character may become several, as "1/2" or "(c)", so the result can be longer than the
      // input; a length limit has to be applied afterwards.
      out += asciiSpelling(c);
    }
  }
  return out;
}

std::string cutText(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // There is no room for the dots, so the text is simply cut.
  if (limit < 3) return text.substr(0, limit);
  // Leaves three bytes for the dots, so the result stays within the limit. "Great Hall" cut to 9
  // becomes "Great ", loses its blank and ends as "Great...", 8 bytes long.
  text.resize(limit - 3);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + "...";
}

std::string quotedText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(text, i);
    i += sequence.length;
    const char32_t c = sequence.wellFormed ? sequence.codePoint : char32_t{0xFFFD};
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      // A run of control characters adds a single blank, and none at the start or after an
      // existing blank.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (c == '"') {
      // A double quote would end the quoted field early, so a single one takes its place.
      out += '\'';
    } else {
      appendUtf8(out, c);
    }
  }
  const std::size_t first = out.find_first_not_of(' ');
  // Text of nothing but blanks stops here, as substr would throw for a start of npos.
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> teamMembers(std::string_view team) {
  std::vector<std::string> members;
  std::size_t start = 0;
  // The test includes start == size, where substr still gives a valid empty piece. "A; B,,C"
  // yields A, B and C, the empty piece between the commas being skipped.
  while (start <= team.size()) {
    // find_first_of gives npos after the last separator; min turns that into the end of the text,
    // and the start set from it then ends the loop.
    const std::size_t end = std::min(team.find_first_of(",;", start), team.size());
    std::string name = quotedText(team.substr(start, end - start));
    // Runs of blanks inside a name count as one.
    name.erase(
        std::unique(name.begin(), name.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
        name.end());
    if (!name.empty()) members.push_back(std::move(name));
    start = end + 1;
  }
  return members;
}

}  // namespace korbi
