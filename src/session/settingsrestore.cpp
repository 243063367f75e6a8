// Restoring a settings file: the whole file is checked against the settings table first, then
// each value is written and read back.
#include "session/settingsrestore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

#include "base/fileio.h"
#include "session/instrumentsettings.h"
#include "session/settingstable.h"

namespace korbi {
namespace {

using Kind = SettingOutcome::Kind;

// A JSON number that is a whole number, or a string: the text `set` would be given. Nothing for
// fractions, huge numbers, booleans, null, lists and objects.
std::optional<std::string> valueText(const QJsonValue& value) {
  if (value.isString()) return value.toString().toStdString();
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // Whole numbers a double holds exactly.
  if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9.0e15)
    return std::nullopt;
  // The cast to an integer keeps a decimal point out of the text: 255.0 becomes "255", which
  // parseSignedDecimal accepts, where "255.000000" would fail.
  return std::to_string(static_cast<long long>(number));
}

// The value as the file writes it, for messages.
QString shownValue(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QJsonValue::Double:
      // Seventeen significant digits tell any two doubles apart, so a number refused for a tiny
      // fraction does not look whole in the message.
      return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QStringLiteral("a list");
    case QJsonValue::Object:
      return QStringLiteral("an object");
    default:
      return QStringLiteral("null");
  }
}

bool isListOfNames(const QJsonValue& value) {
  if (!value.isArray()) return false;
  for (const QJsonValue& name : value.toArray())
    if (!name.isString()) return false;
  return true;
}

// A colour may be a JSON number or a string: 4278190335 and "0xFF0000FF" give the same value.
// Fractions and negative numbers give nothing.
std::optional<std::uint32_t> colourValue(const QJsonValue& value) {
  const std::optional<std::string> text = valueText(value);
  return text ? parseArgb(*text) : std::nullopt;
}

SettingOutcome outcome(const QString& field, Kind kind, QString value = {}, QString readBack = {}) {
  return {field, kind, std::move(value), std::move(readBack), {}};
}

}  // namespace

int RestoreReport::count(SettingOutcome::Kind kind) const {
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                        [&](const SettingOutcome& o) { return o.kind == kind; }));
}

QStringList RestoreReport::fields(SettingOutcome::Kind kind) const {
  QStringList names;
  for (const SettingOutcome& o : outcomes)
    if (o.kind == kind) names << o.field;
  return names;
}

// The pointer leads into outcomes, so it holds until that vector changes or the report is
// destroyed. A network list that could be read has no outcome, so "wifiList" then gives null.
const SettingOutcome* RestoreReport::find(const QString& field) const {
  for (const SettingOutcome& o : outcomes)
    if (o.field == field) return &o;
  return nullptr;
}

// An unknown key counts against completeness just as a failed write does. With no outcomes at all
// the test holds, so an empty JSON object restores completely.
bool RestoreReport::complete() const {
  return !instrumentLost && networksNeedingPasswords.isEmpty() &&
         std::all_of(outcomes.begin(), outcomes.end(),
                     [](const SettingOutcome& o) { return o.kind == Kind::Taken; });
}

// values is set on success alone; otherwise problem holds the reason. Read errors are caught here
// and become text, so the caller tests values instead of catching.
SettingsFile loadSettingsFile(const QString& path) {
  SettingsFile file;
  std::string text;
  try {
    text = readWholeFile(path.toStdString());
  } catch (const std::exception& error) {
    file.problem = QString::fromStdString(error.what());
    return file;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    // A null document means the text did not parse, so the parser's own words are given. A file
    // holding a list parses without error and gets the fixed words instead.
    file.problem =
        QStringLiteral("%1: not a settings file (%2)")
            .arg(path, document.isNull() ? error.errorString() : QStringLiteral("no JSON object"));
    return file;
  }
  file.values = document.object();
  return file;
}

// The string accepted doubles as the verdict: it stays empty for a good value and otherwise says
// what would have been taken. For xCompass, -1 passes through its label, while 2 is refused with
// "1 or 255 (-1)".
std::vector<SettingOutcome> checkSavedSettings(const QJsonObject& saved) {
  std::vector<SettingOutcome> refused;
  std::vector<SettingOutcome> unknown;
  for (auto entry = saved.begin(); entry != saved.end(); ++entry) {
    const std::string field = entry.key().toStdString();
    const QJsonValue value = entry.value();
    std::string accepted;
    if (const auto id = settingNamed(field)) {
      const SettingRow& row = settingRow(*id);
      const std::optional<std::string> text = valueText(value);
      if (!text || !settingChoiceFor(row, *text)) accepted = describeChoices(row);
    } else if (colourNamed(field)) {
      if (!colourValue(value)) accepted = "a colour, decimal or 0xAARRGGBB";
    } else if (field == "wifiList") {
      if (!isListOfNames(value)) accepted = "a list of network names";
    } else {
      unknown.push_back(outcome(entry.key(), Kind::Unknown, shownValue(value)));
      continue;
    }
    if (accepted.empty()) continue;
    SettingOutcome no = outcome(entry.key(), Kind::Refused, shownValue(value));
    no.accepted = QString::fromStdString(accepted);
    refused.push_back(std::move(no));
  }
  refused.insert(refused.end(), unknown.begin(), unknown.end());
  return refused;
}

// The object is taken by value because the coroutine reads it again after suspending, when a
// caller's temporary could be gone. Writes are awaited one at a time in table order, not file
// order, after any unknown keys the check put in the report.
QCoro::Task<RestoreReport> InstrumentSettings::restoreSettings(QJsonObject saved) {
  RestoreReport report;
  report.outcomes = checkSavedSettings(saved);
  // A file with one value the instrument must not hold writes nothing at all.
  if (report.refused()) co_return report;

  // Once the instrument is gone, each remaining key is named as never attempted.
  const auto lost = [&](const QString& field, const QString& value) {
    // This test has a side effect: with the instrument absent it also records the key, so it must
    // run once per key and just for keys the file contains.
    if (line_.instrumentPresent()) return false;
    report.instrumentLost = true;
    report.outcomes.push_back(outcome(field, Kind::NotAttempted, value));
    return true;
  };
  for (const SettingRow& row : settingsTable()) {
    const QString field = QLatin1String(row.field);
    if (!saved.contains(field)) continue;
    // Both dereferences rely on checkSavedSettings having accepted this value through the same two
    // calls. The stored number is used from here on, so -1 for a compass axis is passed on as 255.
    const qint64 wanted = *settingChoiceFor(row, *valueText(saved.value(field)));
    const QString sent = QString::number(wanted);
    if (lost(field, sent)) continue;
    report.outcomes.push_back(co_await writeAndVerify(row.id, wanted));
    // The write itself may lose the instrument. After the file's last key no later call of lost
    // would notice, so the flag is set here too; the key keeps the outcome its write gave.
    if (!line_.instrumentPresent()) report.instrumentLost = true;
  }
  for (const ColourRow& row : colourTable()) {
    const QString field = QLatin1String(row.field);
    if (!saved.contains(field)) continue;
    const std::uint32_t wanted = *colourValue(saved.value(field));
    // The text is rebuilt from the parsed value, so a file's "255" is reported as 0x000000FF.
    const QString sent = QString::fromStdString(argbText(wanted));
    if (lost(field, sent)) continue;
    report.outcomes.push_back(co_await writeAndVerify(row.id, wanted));
    if (!line_.instrumentPresent()) report.instrumentLost = true;
  }
  const QString wifi = QStringLiteral("wifiList");
  // The order of the tests matters: called first, lost would add a NotAttempted outcome for a file
  // that has no network list.
  if (saved.contains(wifi) && !lost(wifi, QString())) {
    // The instrument never tells a password, so a network it lacks cannot be restored here.
    const bool read = co_await readWifiList();
    if (!read) {
      report.outcomes.push_back(outcome(wifi, Kind::NotTaken));
    } else {
      // Nothing is written for the list: only the networks it lacks are told.
      for (const QJsonValue& network : saved.value(wifi).toArray())
        if (!wifiList_.contains(network.toString()))
          report.networksNeedingPasswords << network.toString();
    }
    if (!line_.instrumentPresent()) report.instrumentLost = true;
  }
  co_return report;
}

}  // namespace korbi
