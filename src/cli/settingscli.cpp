// The settings subcommands of the command line: the same operations as the Settings tab, driven
// by the same settings table.
#include "cli/settingscli.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>

#include "cli/headless.h"
#include "session/myhomepagestate.h"
#include "session/settingstable.h"

namespace korbi {
namespace {

std::string acceptedFields() {
  std::string names;
  for (const SettingRow& row : settingsTable())
    names += std::string(names.empty() ? "" : ", ") + row.field;
  // The separator is unconditional here, so settingsTable() must have at least one row or the list
  // would open with a comma.
  for (const ColourRow& row : colourTable()) names += std::string(", ") + row.field;
  return names;
}

// Waits until no command runs: a write's read-back may still be on its way.
void waitUntilIdle(MyHomePageState& page) {
  // waitFor() runs an event loop until the task ends; processEvents() then delivers what is still
  // queued, so callers see the current state when they ask korbiDetected().
  QCoro::waitFor(page.untilIdle());
  QCoreApplication::processEvents();
}

}  // namespace

int printEverySetting(MyHomePageState& page, bool json) {
  // Only values the instrument gave in this run are printed; the others are named.
  const QStringList unread = QCoro::waitFor(page.settings().readAllSettings());
  waitUntilIdle(page);
  // With the instrument gone, nothing is printed, not even values that arrived before.
  if (!page.korbiDetected()) return 1;
  if (json) {
    std::fputs(
        QJsonDocument(page.settings().settingsJson()).toJson(QJsonDocument::Indented).constData(),
        stdout);
  } else {
    for (const SettingRow& row : settingsTable())
      if (!unread.contains(QLatin1String(row.field)))
        std::printf("%s=%lld\n", row.field, static_cast<long long>(page.settings().value(row.id)));
    for (const ColourRow& row : colourTable())
      if (!unread.contains(QLatin1String(row.field)))
        std::printf("%s=%s\n", row.field, argbText(page.settings().colour(row.id)).c_str());
    // The networks share one key, with one line each; a list that was read but is empty prints no
    // line and still counts as read.
    if (!unread.contains(QStringLiteral("wifiList")))
      for (const QString& network : page.settings().wifiList())
        std::printf("wifiList=%s\n", network.toUtf8().constData());
  }
  // Flushed first so that the values are out before the complaint. One missing answer is enough
  // for status 1, although the rest was printed.
  std::fflush(stdout);
  if (unread.isEmpty()) return 0;
  printError("no valid answer for " + unread.join(QStringLiteral(", ")).toStdString());
  return 1;
}

int printRefusedSettings(const std::vector<SettingOutcome>& outcomes) {
  int refused = 0;
  for (const SettingOutcome& o : outcomes) {
    // Only refusals are counted. Two refused keys and one unknown key print three lines, then
    // "nothing was written: 2 values are refused"; an unknown key alone returns 0 and lets the
    // caller go on.
    if (o.kind == SettingOutcome::Kind::Refused) {
      printError(o.field.toStdString() + ": " + o.value.toStdString() + " is refused: it takes " +
                 o.accepted.toStdString());
      ++refused;
    } else if (o.kind == SettingOutcome::Kind::Unknown) {
      printError(o.field.toStdString() + ": no such setting, skipped");
    }
  }
  if (refused == 0) return 0;
  printError("nothing was written: " + std::to_string(refused) +
             (refused == 1 ? " value is" : " values are") + " refused");
  return 1;
}

int restoreSavedSettings(MyHomePageState& page, const QJsonObject& saved) {
  const RestoreReport report = QCoro::waitFor(page.settings().restoreSettings(saved));
  waitUntilIdle(page);
  // After a refusal the messages just printed stand in for the summary, so the counts below are
  // skipped.
  if (printRefusedSettings(report.outcomes) != 0) return 1;
  using Kind = SettingOutcome::Kind;
  for (const SettingOutcome& o : report.outcomes) {
    if (o.kind != Kind::NotTaken) continue;
    if (o.field == QLatin1String("wifiList")) {
      printError("wifiList: the instrument gave no valid network list");
    } else {
      // An empty readBack means no valid value came; otherwise the message shows both the value
      // written and the one found.
      printError(o.field.toStdString() + ": wrote " + o.value.toStdString() +
                 (o.readBack.isEmpty() ? ", no value read back"
                                       : ", reads back " + o.readBack.toStdString()));
    }
  }
  for (const QString& network : report.networksNeedingPasswords)
    printError("wifiList: " + network.toStdString() +
               " needs its password entered again (ADD NEW)");
  const QStringList never = report.fields(Kind::NotAttempted);
  if (!never.isEmpty())
    printError("the instrument was lost; not attempted: " +
               never.join(QStringLiteral(", ")).toStdString());
  const int written = report.count(Kind::Taken);
  // The "did not take" count is printed even at 0, the two after it only above 0, for example: 11
  // values written and read back, 0 did not take, 2 skipped.
  std::printf("%d %s written and read back, %d did not take", written,
              written == 1 ? "value" : "values", report.count(Kind::NotTaken));
  if (!never.isEmpty()) std::printf(", %lld not attempted", static_cast<long long>(never.size()));
  if (const int unknown = report.count(Kind::Unknown)) std::printf(", %d skipped", unknown);
  std::printf("\n");
  std::fflush(stdout);
  return report.complete() ? 0 : 1;
}

std::string checkSetArguments(const CommandLineOptions& options) {
  const std::string& name = options.arguments.at(0);
  const std::string& text = options.arguments.at(1);
  std::string problem;
  // Settings are looked up before colours, the same precedence writeOneSetting() uses, so the
  // check and the write concern the same field.
  if (const auto setting = settingNamed(name)) {
    const SettingRow& row = settingRow(*setting);
    if (!settingChoiceFor(row, text)) {
      problem = "'" + text + "' is not a value of " + name + ": it takes " + describeChoices(row);
    }
  } else if (colourNamed(name)) {
    if (!parseArgb(text)) problem = "'" + text + "' is not a colour (decimal or 0xAARRGGBB)";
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
  const auto setting = settingNamed(name);
  const auto state = colourNamed(name);
  if (!setting && !state) return 2;
  // Both parsed values are dereferenced untested, so checkSetArguments() must have accepted these
  // same options. Only the chosen branch runs, which leaves *state alone when the name is a
  // setting.
  const SettingOutcome outcome =
      setting ? QCoro::waitFor(page.settings().writeAndVerify(
                    *setting, *settingChoiceFor(settingRow(*setting), text)))
              : QCoro::waitFor(page.settings().writeAndVerify(*state, *parseArgb(text)));
  waitUntilIdle(page);
  if (!page.korbiDetected()) return 1;
  // The write's own read-back decides; its value is printed only when it came in this run.
  if (outcome.readBack.isEmpty()) {
    printError("the instrument gave no valid value for " + name + " after the write");
    return 1;
  }
  std::printf("%s\n", outcome.readBack.toUtf8().constData());
  // The value found is printed before this test, so a write that failed still shows what the
  // instrument holds: after set xCompass 255, a read-back of 200 prints 200, then the message, and
  // returns 1.
  if (outcome.kind != SettingOutcome::Kind::Taken) {
    printError(name + " reads back " + outcome.readBack.toStdString() + ", not " +
               outcome.value.toStdString() + (setting ? ": the value" : ": the colour") +
               " did not take");
    return 1;
  }
  return 0;
}

}  // namespace korbi
