// The settings subcommands of the command line: the same operations as the Settings tab.
#include <QEventLoop>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <vector>

#include <qcoro/qcorosignal.h>

#include "headless.h"
#include "myhomepagestate.h"

namespace korbi {
namespace {

using Getter = QCoro::Task<> (MyHomePageState::*)();
using Setter = QCoro::Task<> (MyHomePageState::*)(qint64);
using NumberOf = qint64 (MyHomePageState::*)() const;
using ColourOf = std::uint32_t (MyHomePageState::*)() const;

// One numeric setting as a table row. The getter and setter return no value, so the result is
// fetched from the page afterwards through the accessor.
struct NumericField {
  const char* name;
  Getter getter;
  Setter setter;
  NumberOf value;
};

// The setter takes no argument, hence the type Getter: it sends the colour last given to
// changeColor(). There is no getter here because getCurrentColorScheme() reads all these colours
// in one call.
struct ColourField {
  const char* name;
  Getter setter;
  ColourOf value;
};

// The order of the rows is the order in which the settings are read and printed.
const std::vector<NumericField>& numericFields() {
  using P = MyHomePageState;
  // Built on the first call and returned by reference, so begin() and end() taken from two
  // separate calls belong to the same vector.
  static const std::vector<NumericField> fields{
      {"timeFormat", &P::getCurrentTimeFormat, &P::setTimeFormat, &P::timeFormat},
      {"dateFormat", &P::getCurrentDateFormat, &P::setDateFormat, &P::dateFormat},
      {"stabilizationFactor", &P::getCurrentStabilizationFactor, &P::setStabilizationFactor, &P::stabilizationFactor},
      {"clickThreshold", &P::getCurrentClickThreshold, &P::setClickThreshold, &P::clickThreshold},
      {"bmClickDurationFactor", &P::getCurrentBMClickDurationFactor, &P::setBMDurationFactor, &P::bmClickDurationFactor},
      {"safetySwitchOn", &P::getCurrentsafetySwitchON, &P::setCurrentsafetySwitchON, &P::safetySwitchOn},
      {"doubleTap", &P::getCurrentDoubleTap, &P::setCurrentDoubleTap, &P::doubleTap},
      {"xCompass", &P::getCurrentXCompass, &P::setXCompass, &P::xCompass},
      {"yCompass", &P::getCurrentYCompass, &P::setYCompass, &P::yCompass},
      {"zCompass", &P::getCurrentZCompass, &P::setZCompass, &P::zCompass},
      {"calMode", &P::getCurrentCalMode, &P::setCalMode, &P::calMode},
  };
  return fields;
}

const std::vector<ColourField>& colourFields() {
  using P = MyHomePageState;
  static const std::vector<ColourField> fields{
      {"colorReadingA", &P::setCurrentColorSchemeReadingA, &P::colorReadingA},
      {"colorReadingB", &P::setCurrentColorSchemeReadingB, &P::colorReadingB},
      {"colorStandBy", &P::setCurrentColorSchemeStandBy, &P::colorStandBy},
      {"colorReady", &P::setCurrentColorSchemeReady, &P::colorReady},
      {"colorStabilize", &P::setCurrentColorSchemeStabilize, &P::colorStabilize},
  };
  return fields;
}

std::string colourText(std::uint32_t colour) {
  char text[16];
  // Eight digits padded with zeros: 255 becomes 0x000000FF. With the prefix and the NUL that is
  // eleven characters.
  std::snprintf(text, sizeof text, "0x%08X", colour);
  return text;
}

std::string acceptedFields() {
  std::string names;
  for (const auto& field : numericFields()) names += std::string(names.empty() ? "" : ", ") + field.name;
  // The separator is unconditional here because the numeric fields have already put names in the
  // text.
  for (const auto& field : colourFields()) names += std::string(", ") + field.name;
  return names;
}

// Returns the exit status for wrong arguments, 2, so a caller can report and return in one step; 1
// is used when the instrument is not detected.
int usageError(const std::string& message) {
  std::fprintf(stderr, "korbi-link: %s\nFields: %s\n", message.c_str(), acceptedFields().c_str());
  return 2;
}

// Waits until no command runs: a write's read-back may still be on its way.
void waitUntilIdle(MyHomePageState& page) {
  // Tested again after every signal, since the end of one command may already have let the next
  // one start.
  while (page.commandRunning()) {
    QEventLoop loop;
    QObject::connect(&page, &MyHomePageState::commandFinished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Events queued by then are handled before the caller looks at the page.
  QCoreApplication::processEvents();
}

// The whole text is the number: digits, with one leading sign in decimal; no blanks, no prefix.
std::optional<qint64> parseNumber(std::string_view text, int base) {
  // std::from_chars takes a minus but no plus, so the plus is removed by hand. "+5" gives 5, while
  // "+-5" and "++5" are refused below, as is a minus in hexadecimal.
  const bool plus = base == 10 && !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || ((plus || base != 10) && text.front() == '-'))
    return std::nullopt;
  qint64 value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Checking the end refuses trailing text such as "12a"; the error covers numbers that do not fit
  // 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<qint64> parseColour(const std::string& text) {
  // The prefix alone chooses the base: "0xFF" and "255" are the same colour, "FF" is refused, and
  // "0x" leaves an empty text, which parseNumber() refuses.
  const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  const std::optional<qint64> value =
      parseNumber(std::string_view(text).substr(hex ? 2 : 0), hex ? 16 : 10);
  // The limits make the later cast to 32 bits lossless; a decimal "-1" parses and is stopped here.
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
  return value;
}

}  // namespace

// Reads everything before printing anything, so standard output stays empty when the instrument is
// lost on the way.
int runSettingsCommand(MyHomePageState& page, const CommandLineOptions&) {
  for (const NumericField& field : numericFields()) {
    QCoro::waitFor((page.*field.getter)());
    waitUntilIdle(page);
    if (!page.korbiDetected()) return 1;
  }
  QCoro::waitFor(page.getCurrentColorScheme());
  QCoro::waitFor(page.getCurrentWifiList());
  waitUntilIdle(page);
  if (!page.korbiDetected()) return 1;
  for (const NumericField& field : numericFields())
    std::printf("%s=%lld\n", field.name, static_cast<long long>((page.*field.value)()));
  for (const ColourField& field : colourFields())
    std::printf("%s=%s\n", field.name, colourText((page.*field.value)()).c_str());
  // One line for each network, so the key may occur many times or not at all.
  for (const QString& network : page.wifiList()) std::printf("wifiList=%s\n", network.toUtf8().constData());
  return 0;
}


// Returns the problem after reporting it, or an empty string when name and value fit. Both
// arguments must be present, since at() throws otherwise.
std::string checkSetArguments(const CommandLineOptions& options) {
  const std::string& name = options.arguments.at(0);
  const std::string& text = options.arguments.at(1);
  std::string problem;
  const auto isNamed = [&](const auto& field) { return name == field.name; };
  if (std::any_of(numericFields().begin(), numericFields().end(), isNamed)) {
    if (!parseNumber(text, 10)) problem = "'" + text + "' is not a number";
  } else if (std::any_of(colourFields().begin(), colourFields().end(), isNamed)) {
    if (!parseColour(text)) problem = "'" + text + "' is not a colour (decimal or 0xAARRGGBB)";
  } else {
    problem = "unknown field '" + name + "'";
  }
  if (!problem.empty()) usageError(problem);
  return problem;
}

int runSetCommand(MyHomePageState& page, const CommandLineOptions& options) {
  // The dereferences of parseNumber() and parseColour() below rely on this check, which ran the
  // same parsers on the same text.
  if (!checkSetArguments(options).empty()) return 2;
  const std::string& name = options.arguments.at(0);
  const std::string& text = options.arguments.at(1);
  for (const NumericField& field : numericFields()) {
    if (name != field.name) continue;
    const qint64 value = *parseNumber(text, 10);
    QCoro::waitFor((page.*field.setter)(value));
    // Needed even after waitFor(): setTimeFormat() and setDateFormat() end with the write and
    // leave their read-back running.
    waitUntilIdle(page);
    if (!page.korbiDetected()) return 1;
    // Prints what the page holds after the read-back, which need not be the number asked for.
    std::printf("%lld\n", static_cast<long long>((page.*field.value)()));
    return 0;
  }
  for (const ColourField& field : colourFields()) {
    if (name != field.name) continue;
    // Must come before the setter, which sends the page's picked colour and takes no argument.
    page.changeColor(static_cast<std::uint32_t>(*parseColour(text)));
    QCoro::waitFor((page.*field.setter)());
    waitUntilIdle(page);
    if (!page.korbiDetected()) return 1;
    // This is the colour sent, not an answer from the instrument, because colours are not read
    // back.
    std::printf("%s\n", colourText((page.*field.value)()).c_str());
    return 0;
  }
  return 2;
}

}  // namespace korbi
