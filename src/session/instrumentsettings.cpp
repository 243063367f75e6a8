// The instrument's settings, driven by the settings table: every numeric write is read back,
// colours are not.
#include "session/instrumentsettings.h"

#include <QJsonArray>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "link/protocol.h"
#include "session/detachedtask.h"
#include "session/settingstable.h"

namespace korbi {
namespace {

QCoro::Task<> finished() { co_return; }

// A complete answer as strict UTF-8, then a decimal integer with white space around it and one
// optional sign; nothing else is accepted. A cut answer ("1" of "10") is no value, nor is one
// that was never sent.
std::optional<qint64> parseAnswerInteger(const Answer& answer) {
  std::string text;
  if (!answer.complete() || !decodeUtf8(answer.bytes, text, false)) return std::nullopt;
  return parseSignedDecimal(trimWhiteSpace(text));
}

// A write's outcome from what was sent and what came back (nothing when no valid value came).
SettingOutcome verified(const char* field, QString sent, std::optional<QString> readBack,
                        bool equal) {
  SettingOutcome outcome;
  outcome.field = QLatin1String(field);
  outcome.kind = readBack && equal ? SettingOutcome::Kind::Taken : SettingOutcome::Kind::NotTaken;
  outcome.value = std::move(sent);
  outcome.readBack = readBack.value_or(QString());
  return outcome;
}

}  // namespace

SettingsOperation::SettingsOperation() : SettingsOperation(finished()) {}

InstrumentSettings::InstrumentSettings(InstrumentLine& line, QObject* parent)
    : QObject(parent), line_(line) {
  values_.resize(settingsTable().size());
  valueRead_.resize(settingsTable().size());
  for (const SettingRow& row : settingsTable())
    values_[static_cast<std::size_t>(row.id)] = row.initial;
}

QVariantMap InstrumentSettings::settingValues() const {
  QVariantMap values;
  for (const SettingRow& row : settingsTable())
    values.insert(QLatin1String(row.field), values_[static_cast<std::size_t>(row.id)]);
  return values;
}

QCoro::Task<bool> InstrumentSettings::readSetting(Setting id) {
  const SettingRow& row = settingRow(id);
  const Answer answer = co_await line_.exchange(QString::fromLatin1(row.readCommand));
  const std::optional<qint64> read = parseAnswerInteger(answer);
  if (read) {
    // Shown with the command's own last rebuild.
    change([&] {
      values_[static_cast<std::size_t>(id)] = *read;
      valueRead_[static_cast<std::size_t>(id)] = true;
    });
  } else {
    line_.appendConsole(QStringLiteral("Could not read %1: no valid answer to \"%2\".")
                            .arg(QLatin1String(row.field), QLatin1String(row.readCommand)));
  }
  co_return read.has_value();
}

QCoro::Task<> InstrumentSettings::get(Setting id) { co_await readSetting(id); }

QCoro::Task<SettingOutcome> InstrumentSettings::writeAndVerify(Setting id, qint64 wanted) {
  const SettingRow& row = settingRow(id);
  const QString sent = QString::number(wanted);
  co_await line_.exchange(QLatin1String(row.writePrefix) + sent);
  // The read-back starts in the continuation of the write, so nothing comes in between; an
  // instrument lost by the write is not asked again.
  bool read = false;
  if (line_.instrumentPresent()) read = co_await readSetting(id);
  co_return verified(row.field, sent,
                     read ? std::optional(QString::number(value(id))) : std::nullopt,
                     value(id) == wanted);
}

QCoro::Task<SettingOutcome> InstrumentSettings::writeAndVerify(ColourState state,
                                                               std::uint32_t argb) {
  changeColor(argb);
  co_await writeColour(state);
  // The swatch holds what was sent; only a read shows what the instrument keeps.
  bool read = false;
  if (line_.instrumentPresent()) read = co_await readColour(state);
  // The instrument keeps 24-bit RGB: the alpha byte is not compared.
  co_return verified(
      colourRow(state).field, QString::fromStdString(argbText(argb)),
      read ? std::optional(QString::fromStdString(argbText(colour(state)))) : std::nullopt,
      (colour(state) & 0xFFFFFFu) == (argb & 0xFFFFFFu));
}

QCoro::Task<> InstrumentSettings::writeSetting(Setting id, qint64 wanted) {
  const SettingRow& row = settingRow(id);
  if (row.readBackDetached) {
    co_await line_.executeCLIAsync(QLatin1String(row.writePrefix) + QString::number(wanted));
    // The read-back starts here and runs on its own; the write is done.
    startDetached(readSetting(id));
  } else {
    co_await writeAndVerify(id, wanted);
  }
}

void InstrumentSettings::changeColor(quint32 picked) {
  change([&] { pickerColor_ = picked; });
}

QCoro::Task<> InstrumentSettings::writeColour(ColourState state) {
  // The swatch shows the colour sent, whatever the instrument answers: nothing is read back.
  change([&] { colours_[static_cast<std::size_t>(state)] = pickerColor_; });
  co_await line_.executeCLIAsync(QStringLiteral("setcolor %1 %2")
                                     .arg(QLatin1String(colourRow(state).stateWord))
                                     .arg(pickerColor_));
}

QCoro::Task<bool> InstrumentSettings::readColour(ColourState state) {
  const ColourRow& row = colourRow(state);
  const Answer answer =
      co_await line_.exchange(QStringLiteral("getcolor ") + QLatin1String(row.stateWord));
  const std::optional<qint64> read = parseAnswerInteger(answer);
  if (!read) co_return false;
  // A 24-bit answer becomes the opaque colour; the addition wraps at 32 bits.
  change([&] {
    colours_[static_cast<std::size_t>(state)] =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(*read) + 0xFF000000u);
  });
  colourRead_[static_cast<std::size_t>(state)] = true;
  co_return true;
}

QCoro::Task<> InstrumentSettings::readColours() {
  for (const ColourRow& row : colourTable()) {
    // A failure stops the sequence: the later states are not asked.
    if (!co_await readColour(row.id)) {
      line_.appendConsole(QStringLiteral("Could not read %1: no valid answer to \"getcolor %2\".")
                              .arg(QLatin1String(row.field), QLatin1String(row.stateWord)));
      co_return;
    }
  }
}

QCoro::Task<> InstrumentSettings::resetColours() {
  co_await line_.executeCLIAsync(QStringLiteral("defaultcolorscheme"));
  co_await readColours();
}

QCoro::Task<bool> InstrumentSettings::readWifiList() {
  wifiListKnown_ = false;
  // The await stands alone: g++ 12 loses a local written in the same condition as a co_await.
  const Answer answer = co_await line_.exchange(QStringLiteral("listwifinet"));
  std::string text;
  if (!answer.complete() || !decodeUtf8(answer.bytes, text, false)) {
    line_.appendConsole(
        QStringLiteral("Could not read wifiList: no valid answer to \"listwifinet\"."));
    co_return false;
  }
  // Only CR LF separates networks; a lone CR or LF stays inside its line.
  QStringList networks;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::size_t pieceEnd = end == std::string::npos ? text.size() : end;
    if (pieceEnd > start)
      networks.append(QString::fromStdString(text.substr(start, pieceEnd - start)));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  change([&] {
    wifiList_ = networks;
    wifiListKnown_ = true;
  });
  co_return true;
}

SettingsOperation InstrumentSettings::getCurrentWifiList() {
  return [](InstrumentSettings* self) -> QCoro::Task<> { co_await self->readWifiList(); }(this);
}

QCoro::Task<> InstrumentSettings::changeWifiList(QString commandLine) {
  co_await line_.executeCLIAsync(std::move(commandLine));
  co_await readWifiList();
}

SettingsOperation InstrumentSettings::addToWifiList(QString name, QString password) {
  return changeWifiList(QStringLiteral("addwifinet ") + name + QStringLiteral(" ") + password);
}

SettingsOperation InstrumentSettings::removeFromWifiList(QString network) {
  return changeWifiList(QStringLiteral("removewifinet ") + network);
}

void InstrumentSettings::toggleLock(Lock which) {
  change(
      [&] {
        const std::size_t index = static_cast<std::size_t>(which);
        locks_[index] = !locks_[index];
      },
      true);
}

QVariantList InstrumentSettings::settingChoices(const QString& field) const {
  QVariantList choices;
  const std::optional<Setting> id = settingNamed(field.toStdString());
  if (!id) return choices;
  for (const SettingChoice& choice : settingRow(*id).choices)
    choices.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(choice.label)},
                               {QStringLiteral("value"), choice.value}});
  return choices;
}

QCoro::Task<QStringList> InstrumentSettings::readAllSettings(ReadProgress progress) {
  const int steps = static_cast<int>(settingsTable().size() + colourTable().size()) + 1;
  int step = 0;
  QStringList unread;
  const auto next = [&](const char* field) {
    if (progress) progress(QLatin1String(field), step, steps);
    ++step;
  };
  for (const SettingRow& row : settingsTable()) {
    if (!line_.instrumentPresent()) co_return unread;
    next(row.field);
    if (!co_await readSetting(row.id)) unread << QLatin1String(row.field);
  }
  for (const ColourRow& row : colourTable()) {
    if (!line_.instrumentPresent()) co_return unread;
    next(row.field);
    if (!co_await readColour(row.id)) unread << QLatin1String(row.field);
  }
  if (!line_.instrumentPresent()) co_return unread;
  next("wifiList");
  if (!co_await readWifiList()) unread << QStringLiteral("wifiList");
  co_return unread;
}

QJsonObject InstrumentSettings::settingsJson() const {
  QJsonObject saved;
  for (const SettingRow& row : settingsTable()) {
    if (valueRead_[static_cast<std::size_t>(row.id)])
      saved.insert(QLatin1String(row.field), value(row.id));
  }
  for (const ColourRow& row : colourTable())
    if (colourRead_[static_cast<std::size_t>(row.id)])
      saved.insert(QLatin1String(row.field), QString::fromStdString(argbText(colour(row.id))));
  if (wifiListKnown_)
    saved.insert(QStringLiteral("wifiList"), QJsonArray::fromStringList(wifiList_));
  return saved;
}

}  // namespace korbi
