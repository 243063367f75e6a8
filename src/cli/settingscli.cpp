// The settings subcommands of the command line: the same operations as the Settings tab, driven
// by the same settings table.
#include "settingscli.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <charconv>
#include <cstdio>

#include <qcoro/qcorotask.h>

#include "headless.h"
#include "myhomepagestate.h"
#include "settingstable.h"

namespace korbi {
namespace {

std::string colourText(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", colour);
  return text;
}

std::string acceptedFields() {
  std::string names;
  for (const SettingRow& row : settingsTable())
    names += std::string(names.empty() ? "" : ", ") + row.field;
  for (const ColourRow& row : colourTable()) names += std::string(", ") + row.field;
  return names;
}

// Waits until no command runs: a write's read-back may still be on its way.
void waitUntilIdle(MyHomePageState& page) {
  while (page.commandRunning()) {
    QEventLoop loop;
    QObject::connect(&page, &MyHomePageState::commandFinished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  QCoreApplication::processEvents();
}

// The whole text is the number: digits, with one leading sign in decimal; no blanks, no prefix.
std::optional<qint64> parseNumber(std::string_view text, int base) {
  const bool plus = base == 10 && !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || ((plus || base != 10) && text.front() == '-'))
    return std::nullopt;
  qint64 value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<qint64> parseColour(const std::string& text) {
  const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  const std::optional<qint64> value =
      parseNumber(std::string_view(text).substr(hex ? 2 : 0), hex ? 16 : 10);
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) return std::nullopt;
  return value;
}

}  // namespace

int printEverySetting(MyHomePageState& page) {
  for (const SettingRow& row : settingsTable()) {
    QCoro::waitFor(page.readSetting(row.id));
    waitUntilIdle(page);
    if (!page.korbiDetected()) return 1;
  }
  QCoro::waitFor(page.getCurrentColorScheme());
  QCoro::waitFor(page.getCurrentWifiList());
  waitUntilIdle(page);
  if (!page.korbiDetected()) return 1;
  for (const SettingRow& row : settingsTable())
    std::printf("%s=%lld\n", row.field, static_cast<long long>(page.setting(row.id)));
  for (const ColourRow& row : colourTable())
    std::printf("%s=%s\n", row.field, colourText(page.colour(row.id)).c_str());
  for (const QString& network : page.wifiList())
    std::printf("wifiList=%s\n", network.toUtf8().constData());
  return 0;
}

std::string checkSetArguments(const CommandLineOptions& options) {
  const std::string& name = options.arguments.at(0);
  const std::string& text = options.arguments.at(1);
  std::string problem;
  if (const auto setting = settingNamed(name)) {
    const SettingRow& row = settingRow(*setting);
    if (!settingChoiceFor(row, text)) {
      problem = "'" + text + "' is not a value of " + name + ": it takes " + describeChoices(row);
    }
  } else if (colourNamed(name)) {
    if (!parseColour(text)) problem = "'" + text + "' is not a colour (decimal or 0xAARRGGBB)";
  } else {
    problem = "unknown field '" + name + "'";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "korbi-link: %s\nFields: %s\n", problem.c_str(), acceptedFields().c_str());
  }
  return problem;
}

int writeOneSetting(MyHomePageState& page, const CommandLineOptions& options) {
  const std::string& name = options.arguments.at(0);
  const std::string& text = options.arguments.at(1);
  if (const auto setting = settingNamed(name)) {
    const qint64 value = *settingChoiceFor(settingRow(*setting), text);
    QCoro::waitFor(page.writeSetting(*setting, value));
    waitUntilIdle(page);
    if (!page.korbiDetected()) return 1;
    std::printf("%lld\n", static_cast<long long>(page.setting(*setting)));
    return 0;
  }
  if (const auto state = colourNamed(name)) {
    page.changeColor(static_cast<std::uint32_t>(*parseColour(text)));
    QCoro::waitFor(page.writeColour(*state));
    waitUntilIdle(page);
    if (!page.korbiDetected()) return 1;
    std::printf("%s\n", colourText(page.colour(*state)).c_str());
    return 0;
  }
  return 2;
}

}  // namespace korbi
