// The instrument's settings, driven by the settings table: every numeric write is read back,
// colours are not.
#include <QJsonArray>
#include <string>

#include "myhomepagestate.h"
#include "settingstable.h"

namespace korbi {
namespace {

// A complete answer as strict UTF-8, then a decimal integer with white space around it and one
// optional sign; nothing else is accepted. A cut answer ("1" of "10") is no value, nor is one
// that was never sent.
std::optional<qint64> parseAnswerInteger(const Answer& answer) {
  std::string text;
  if (!answer.complete() || !decodeUtf8(answer.bytes, text, false)) return std::nullopt;
  return parseSignedDecimal(trimWhiteSpace(text));
}

}  // namespace

QCoro::Task<bool> MyHomePageState::readInteger(const char* command, qint64& field) {
  const Answer answer = co_await exchange(QString::fromLatin1(command));
  const std::optional<qint64> value = parseAnswerInteger(answer);
  // Shown with the command's own last rebuild.
  if (value) setState(SettingsGroup, [&] { field = *value; });
  co_return value.has_value();
}

qint64 MyHomePageState::setting(Setting id) const {
  return settings_->values_[static_cast<std::size_t>(id)];
}

QCoro::Task<bool> MyHomePageState::readSetting(Setting id) {
  const SettingRow& row = settingRow(id);
  const bool read = co_await readInteger(row.readCommand, settings_->values_[static_cast<std::size_t>(id)]);
  if (read) {
    settings_->valueRead_[static_cast<std::size_t>(id)] = true;
  } else {
    appendConsole(QStringLiteral("Could not read %1: no valid answer to \"%2\".")
                      .arg(QLatin1String(row.field), QLatin1String(row.readCommand)));
  }
  co_return read;
}

namespace {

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

QCoro::Task<SettingOutcome> MyHomePageState::writeAndVerify(Setting id, qint64 value) {
  const SettingRow& row = settingRow(id);
  const QString sent = QString::number(value);
  co_await exchange(QLatin1String(row.writePrefix) + sent);
  // The read-back starts in the continuation of the write, so nothing comes in between; an
  // instrument lost by the write is not asked again.
  bool read = false;
  if (korbiDetected_) read = co_await readSetting(id);
  co_return verified(row.field, sent, read ? std::optional(QString::number(setting(id))) : std::nullopt,
                     setting(id) == value);
}

QCoro::Task<SettingOutcome> MyHomePageState::writeAndVerify(ColourState state, std::uint32_t argb) {
  changeColor(argb);
  co_await writeColour(state);
  // The swatch holds what was sent; only a read shows what the instrument keeps.
  bool read = false;
  if (korbiDetected_) read = co_await readColour(state);
  // The instrument keeps 24-bit RGB: the alpha byte is not compared.
  co_return verified(colourRow(state).field, QString::fromStdString(argbText(argb)),
                     read ? std::optional(QString::fromStdString(argbText(colour(state))))
                          : std::nullopt,
                     (colour(state) & 0xFFFFFFu) == (argb & 0xFFFFFFu));
}

QCoro::Task<> MyHomePageState::writeSetting(Setting id, qint64 value) {
  const SettingRow& row = settingRow(id);
  if (row.readBackDetached) {
    co_await executeCLIAsync(QLatin1String(row.writePrefix) + QString::number(value));
    // The read-back starts here and runs on its own; the write is done.
    startDetached(readSetting(id));
  } else {
    co_await writeAndVerify(id, value);
  }
}

void MyHomePageState::changeColor(std::uint32_t colour) {
  setState(SettingsGroup, [&] { settings_->pickerColor_ = colour; });
}

std::uint32_t MyHomePageState::colour(ColourState state) const {
  return settings_->colours_[static_cast<std::size_t>(state)];
}

QCoro::Task<> MyHomePageState::writeColour(ColourState state) {
  // The swatch shows the colour sent, whatever the instrument answers: nothing is read back.
  setState(SettingsGroup, [&] { settings_->colours_[static_cast<std::size_t>(state)] = settings_->pickerColor_; });
  co_await executeCLIAsync(QStringLiteral("setcolor %1 %2")
                               .arg(QLatin1String(colourRow(state).stateWord))
                               .arg(settings_->pickerColor_));
}

QCoro::Task<bool> MyHomePageState::readColour(ColourState state) {
  const ColourRow& row = colourRow(state);
  const Answer answer =
      co_await exchange(QStringLiteral("getcolor ") + QLatin1String(row.stateWord));
  const std::optional<qint64> value = parseAnswerInteger(answer);
  if (!value) co_return false;
  // A 24-bit answer becomes the opaque colour; the addition wraps at 32 bits.
  setState(SettingsGroup, [&] {
    settings_->colours_[static_cast<std::size_t>(state)] =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value) + 0xFF000000u);
  });
  settings_->colourRead_[static_cast<std::size_t>(state)] = true;
  co_return true;
}

QCoro::Task<> MyHomePageState::getCurrentColorScheme() {
  for (const ColourRow& row : colourTable()) {
    // A failure stops the sequence: the later states are not asked.
    if (!co_await readColour(row.id)) {
      appendConsole(QStringLiteral("Could not read %1: no valid answer to \"getcolor %2\".")
                        .arg(QLatin1String(row.field), QLatin1String(row.stateWord)));
      co_return;
    }
  }
}

QCoro::Task<> MyHomePageState::resetColorScheme() {
  co_await executeCLIAsync(QStringLiteral("defaultcolorscheme"));
  co_await getCurrentColorScheme();
}

QCoro::Task<> MyHomePageState::onSyncDateTime() { co_await executeCLIAsync(QStringLiteral("syncdatetime")); }

QCoro::Task<bool> MyHomePageState::getCurrentWifiList() {
  settings_->wifiListKnown_ = false;
  // The await stands alone: g++ 12 loses a local written in the same condition as a co_await.
  const Answer answer = co_await exchange(QStringLiteral("listwifinet"));
  std::string text;
  if (!answer.complete() || !decodeUtf8(answer.bytes, text, false)) {
    appendConsole(QStringLiteral("Could not read wifiList: no valid answer to \"listwifinet\"."));
    co_return false;
  }
  // Only CR LF separates networks; a lone CR or LF stays inside its line.
  QStringList networks;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::size_t pieceEnd = end == std::string::npos ? text.size() : end;
    if (pieceEnd > start) networks.append(QString::fromStdString(text.substr(start, pieceEnd - start)));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  setState(SettingsGroup, [&] {
    settings_->wifiList_ = networks;
    settings_->wifiListKnown_ = true;
  });
  co_return true;
}

QCoro::Task<> MyHomePageState::addToWifiList(QString name, QString password) {
  co_await executeCLIAsync(QStringLiteral("addwifinet ") + name + QStringLiteral(" ") + password);
  co_await getCurrentWifiList();
}

QCoro::Task<> MyHomePageState::removeFromWifiList(QString network) {
  co_await executeCLIAsync(QStringLiteral("removewifinet ") + network);
  co_await getCurrentWifiList();
}

void MyHomePageState::runReadSetting(Setting id) { startDetached(readSetting(id)); }

void MyHomePageState::runWriteSetting(Setting id, qint64 value) {
  startDetached(writeSetting(id, value));
}

void MyHomePageState::runWriteColour(ColourState state) { startDetached(writeColour(state)); }

void MyHomePageState::runAddToWifiList(const QString& name, const QString& password) {
  startDetached(addToWifiList(name, password));
}

void MyHomePageState::runRemoveFromWifiList(const QString& network) {
  startDetached(removeFromWifiList(network));
}

QVariantList MyHomePageState::settingChoices(Setting id) const {
  QVariantList choices;
  for (const SettingChoice& choice : settingRow(id).choices)
    choices.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(choice.label)},
                               {QStringLiteral("value"), choice.value}});
  return choices;
}

QString MyHomePageState::settingField(Setting id) const {
  return QString::fromLatin1(settingRow(id).field);
}

void MyHomePageState::toggleLock(Lock which) {
  setState(LocksGroup, [&] {
    bool& flag = settings_->locks_[static_cast<std::size_t>(which)];
    flag = !flag;
  });
}

QCoro::Task<QStringList> MyHomePageState::readAllSettings(ReadProgress progress) {
  const int steps = static_cast<int>(settingsTable().size() + colourTable().size()) + 1;
  int step = 0;
  QStringList unread;
  const auto next = [&](const char* field) {
    if (progress) progress(QLatin1String(field), step, steps);
    ++step;
  };
  for (const SettingRow& row : settingsTable()) {
    if (!korbiDetected_) co_return unread;
    next(row.field);
    if (!co_await readSetting(row.id)) unread << QLatin1String(row.field);
  }
  for (const ColourRow& row : colourTable()) {
    if (!korbiDetected_) co_return unread;
    next(row.field);
    if (!co_await readColour(row.id)) unread << QLatin1String(row.field);
  }
  if (!korbiDetected_) co_return unread;
  next("wifiList");
  if (!co_await getCurrentWifiList()) unread << QStringLiteral("wifiList");
  co_return unread;
}

QJsonObject MyHomePageState::settingsJson() const {
  QJsonObject saved;
  for (const SettingRow& row : settingsTable()) {
    if (settings_->valueRead_[static_cast<std::size_t>(row.id)])
      saved.insert(QLatin1String(row.field), setting(row.id));
  }
  for (const ColourRow& row : colourTable())
    if (settings_->colourRead_[static_cast<std::size_t>(row.id)])
      saved.insert(QLatin1String(row.field), QString::fromStdString(argbText(colour(row.id))));
  if (settings_->wifiListKnown_) saved.insert(QStringLiteral("wifiList"), QJsonArray::fromStringList(settings_->wifiList_));
  return saved;
}

}  // namespace korbi
