/*
 * Draws a section's plan as an SVG document. sectionSvgText builds the plan, derives the display
 * map from it and hands that to buildSVG, which writes a frame, one line through the stations and
 * a circle on each. Coordinates go through writeSvgNumber, which lays out the shortest round-trip
 * digits itself, so the text does not depend on the locale.
 */
#include "presentation/sectionsvg.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace korbi {
namespace {

// The longest result is 25 characters: a sign, "0.", five zeros and 17 digits. No terminator is
// written, so callers must use the returned length.
constexpr std::size_t kNumberBufferSize = 64;

// Writes the number into `out` (at least kNumberBufferSize bytes) and returns its length.
std::size_t writeSvgNumber(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  char* o = out;
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0 is
  // written "-0.0".
  if (std::signbit(value)) *o++ = '-';
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    std::memcpy(o, "Infinity", 8);
    return static_cast<std::size_t>(o - out) + 8;
  }
  if (magnitude == 0.0) {
    std::memcpy(o, "0.0", 3);
    return static_cast<std::size_t>(o - out) + 3;
  }

  // The shortest round-trip digits, taken apart into significant digits and decimal exponent.
  char scientific[32];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                    std::chars_format::scientific);
  const std::string_view text(scientific, static_cast<std::size_t>(result.ptr - scientific));
  const std::size_t ePos = text.find('e');
  // A double needs at most 17 significant digits to read back unchanged.
  char digits[24] = {};
  std::size_t count = 0;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (text[i] != '.') digits[count++] = text[i];
  }
  std::string_view exponentText = text.substr(ePos + 1);
  // from_chars does not accept a leading "+" and would leave the exponent at 0.
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  // Plain notation covers 1e-6, written "0.000001", up to but not including 1e21; outside that
  // range the exponent form is used.
  if (exponent >= -6 && exponent < 21) {
    if (exponent < 0) {
      *o++ = '0';
      *o++ = '.';
      // One zero fewer than the exponent's size, as the first digit fills the last place: 0.05 has
      // exponent -2 and gets one.
      for (int i = -1; i > exponent; --i) *o++ = '0';
      std::memcpy(o, digits, count);
      o += count;
    } else {
      // For 94.5 the digits are "945" and the exponent 1, so two go before the point. 1500 has
      // only "15" and is filled up with zeros to "1500.0".
      const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
      for (std::size_t i = 0; i < integerDigits; ++i) *o++ = i < count ? digits[i] : '0';
      *o++ = '.';
      if (count > integerDigits) {
        std::memcpy(o, digits + integerDigits, count - integerDigits);
        o += count - integerDigits;
      } else {
        *o++ = '0';
      }
    }
  } else {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, count - 1);
      o += count - 1;
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    // Written as an integer because the scientific form pads the exponent to two digits: "1e-07"
    // there becomes "1e-7" here.
    o = std::to_chars(o, out + kNumberBufferSize, std::abs(exponent)).ptr;
  }
  return static_cast<std::size_t>(o - out);
}

void appendNumber(std::string& out, double value) {
  char buffer[kNumberBufferSize];
  out.append(buffer, writeSvgNumber(value, buffer));
}

}  // namespace

std::string formatSvgNumber(double value) {
  char buffer[kNumberBufferSize];
  return std::string(buffer, writeSvgNumber(value, buffer));
}

// The points are written as they come, without scaling, so they must already fit the fixed view
// box. The circles follow the line and are therefore painted over it. A map without points still
// gives a complete document, with an empty line.
std::string buildSVG(const MapSurvey& displayMap) {
  std::string svg;
  // Two numbers per station in the line and in its circle, plus the fixed frame.
  svg.reserve(400 + displayMap.points.size() * 160);
  svg +=
      "<svg version=\"1.1\" height=\"800\" viewBox=\"-4.0 -4.0 260.0 260.0\" "
      "xmlns=\"http://www.w3.org/2000/svg\">\n";
  svg +=
      "<rect x=\"-2.0\" y=\"-2.0\" width=\"258.0\" height=\"258.0\" "
      "style=\"fill:black;stroke:blue;stroke-width:0.5;fill-opacity:0.1;stroke-opacity:1\" />\n";

  svg += "<polyline points=\"";
  bool first = true;
  for (const MapPoint& p : displayMap.points) {
    if (!first) svg += ' ';
    first = false;
    appendNumber(svg, p.x);
    svg += ',';
    appendNumber(svg, p.y);
  }
  svg += "\" style = \"fill:none;stroke:black;stroke-width:2\" />";

  // The first station is marked in yellow, every later one in red.
  first = true;
  for (const MapPoint& p : displayMap.points) {
    svg += "<circle cx=\"";
    appendNumber(svg, p.x);
    svg += "\" cy=\"";
    appendNumber(svg, p.y);
    svg += first ? "\" r=\"3\" style = \"fill:none;stroke:yellow;stroke-width:0.5\" />"
                 : "\" r=\"3\" style = \"fill:none;stroke:red;stroke-width:0.5\" />";
    first = false;
  }
  svg += "</svg>";
  return svg;
}

std::string sectionSvgText(const Section& section) {
  MapSurvey plan;
  plan.buildMap(section);
  return buildSVG(plan.buildDisplayMap());
}

}  // namespace korbi
