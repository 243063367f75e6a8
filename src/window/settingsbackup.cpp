#include "settingsbackup.h"

#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>

#include "fileio.h"
#include "myhomepagestate.h"
#include "opendialog.h"
#include "savedialog.h"
#include "settingstable.h"

namespace korbi {
namespace {

const QString kWifiField = QStringLiteral("wifiList");

QString argbText(std::uint32_t argb) {
  return QStringLiteral("0x%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper().replace(
      QStringLiteral("0X"), QStringLiteral("0x"));
}

}  // namespace

SettingsBackup::SettingsBackup(MyHomePageState& page, QObject* parent)
    : QObject(parent), page_(&page) {}

void SettingsBackup::setStatus(bool running, double progress, const QString& text) {
  running_ = running;
  progress_ = progress;
  statusText_ = text;
  emit changed();
}

void SettingsBackup::runReadAll() {
  if (running_ || page_->commandRunning()) return;
  QCoro::Task<> detached = readAll();
}

QCoro::Task<> SettingsBackup::readAll() {
  const auto& settings = settingsTable();
  const auto& colours = colourTable();
  const int steps = static_cast<int>(settings.size() + colours.size()) + 1;
  int done = 0;
  int failed = 0;
  QString stoppedAt;
  auto step = [&](const char* field) {
    setStatus(true, static_cast<double>(done) / steps,
              QStringLiteral("Reading %1 (%2 of %3)...")
                  .arg(QLatin1String(field))
                  .arg(done + 1)
                  .arg(steps));
  };
  for (const SettingRow& row : settings) {
    if (!page_->korbiDetected()) break;
    step(row.field);
    const bool ok = co_await page_->readSetting(row.id);
    ++done;
    if (ok) read_.insert(QLatin1String(row.field));
    else ++failed;
    if (!page_->korbiDetected()) stoppedAt = QLatin1String(row.field);
  }
  for (const ColourRow& row : colours) {
    if (!page_->korbiDetected()) break;
    step(row.field);
    const bool ok = co_await page_->readColour(row.id);
    ++done;
    if (ok) read_.insert(QLatin1String(row.field));
    else ++failed;
    if (!page_->korbiDetected() && stoppedAt.isEmpty()) stoppedAt = QLatin1String(row.field);
  }
  if (page_->korbiDetected()) {
    step("wifiList");
    co_await page_->getCurrentWifiList();
    ++done;
    if (page_->wifiListRead()) read_.insert(kWifiField);
    else ++failed;
    if (!page_->korbiDetected()) stoppedAt = kWifiField;
  }
  QString text;
  if (!stoppedAt.isEmpty()) {
    text = QStringLiteral("Stopped at %1: the port failed. Read %2 of %3.")
               .arg(stoppedAt)
               .arg(done - failed)
               .arg(steps);
  } else if (done < steps) {
    text = QStringLiteral("Stopped: the instrument is not connected. Read %1 of %2.")
               .arg(done - failed)
               .arg(steps);
  } else {
    text = failed == 0 ? QStringLiteral("Read all %1 settings.").arg(steps)
                       : QStringLiteral("Read %1 of %2 settings; %3 gave no valid answer.")
                             .arg(done - failed)
                             .arg(steps)
                             .arg(failed);
  }
  setStatus(false, 1.0, text);
}

QJsonObject SettingsBackup::snapshot() const {
  QJsonObject settings;
  for (const SettingRow& row : settingsTable())
    if (read_.contains(QLatin1String(row.field)))
      settings.insert(QLatin1String(row.field), page_->setting(row.id));
  QJsonObject colours;
  for (const ColourRow& row : colourTable())
    if (read_.contains(QLatin1String(row.field)))
      colours.insert(QLatin1String(row.field), argbText(page_->colour(row.id)));
  QJsonObject file{{QStringLiteral("settings"), settings}, {QStringLiteral("colours"), colours}};
  // The names only: a password never leaves the instrument through this file.
  if (read_.contains(kWifiField))
    file.insert(QStringLiteral("wifiNetworks"), QJsonArray::fromStringList(page_->wifiList()));
  return file;
}

bool SettingsBackup::saveTo(const QString& path) {
  const QByteArray json = QJsonDocument(snapshot()).toJson(QJsonDocument::Indented);
  try {
    writeFileAtomically(path.toStdString(), json.toStdString());
  } catch (const std::exception& error) {
    setStatus(false, 0.0,
              QStringLiteral("Could not save %1: %2").arg(path, QString::fromUtf8(error.what())));
    return false;
  }
  setStatus(false, 0.0, QStringLiteral("Settings saved to %1").arg(path));
  return true;
}

void SettingsBackup::saveWithDialog() {
  if (!saveDialog_ || running_) return;
  if (read_.isEmpty()) {
    setStatus(false, 0.0, QStringLiteral("Nothing read in this run yet: press READ ALL first."));
    return;
  }
  [](SettingsBackup* self) -> QCoro::Task<> {
    const auto chosen = co_await self->saveDialog_->getSavePath(QStringLiteral("Save settings"));
    if (!chosen || chosen->isEmpty()) co_return;
    QString path = *chosen;
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) path += QLatin1String(".json");
    self->saveTo(path);
  }(this);
}

void SettingsBackup::restoreWithDialog() {
  if (!openDialog_ || running_ || page_->commandRunning()) return;
  [](SettingsBackup* self) -> QCoro::Task<> {
    const auto chosen =
        co_await self->openDialog_->getOpenPath(QStringLiteral("Restore settings"));
    if (!chosen || chosen->isEmpty()) co_return;
    co_await self->restoreFrom(*chosen);
  }(this);
}

QCoro::Task<> SettingsBackup::waitIdle() {
  QElapsedTimer waited;
  waited.start();
  while (page_->commandRunning() && waited.elapsed() < 30000)
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
}

QCoro::Task<> SettingsBackup::restoreFrom(QString path) {
  notTaken_.clear();
  needPasswords_.clear();
  QFile file(path);
  QJsonParseError parseError{};
  const QJsonDocument document = file.open(QIODevice::ReadOnly)
                                     ? QJsonDocument::fromJson(file.readAll(), &parseError)
                                     : QJsonDocument();
  if (!document.isObject()) {
    setStatus(false, 0.0,
              QStringLiteral("Could not restore from %1: %2")
                  .arg(path, file.error() != QFileDevice::NoError ? file.errorString()
                                                                   : parseError.errorString()));
    co_return;
  }
  const QJsonObject settings = document.object().value(QStringLiteral("settings")).toObject();
  const QJsonObject colours = document.object().value(QStringLiteral("colours")).toObject();
  const QJsonArray networks = document.object().value(QStringLiteral("wifiNetworks")).toArray();
  const int steps = static_cast<int>(settings.size() + colours.size()) + 1;
  int done = 0;
  bool portFailed = false;
  auto step = [&](const QString& field) {
    setStatus(true, static_cast<double>(done) / steps,
              QStringLiteral("Restoring %1 (%2 of %3)...").arg(field).arg(done + 1).arg(steps));
  };

  for (auto it = settings.begin(); it != settings.end() && !portFailed; ++it) {
    step(it.key());
    const auto id = settingNamed(it.key().toStdString());
    const qint64 value = it.value().toInteger(-1);
    ++done;
    if (!id) {
      notTaken_ << QStringLiteral("%1: not a setting").arg(it.key());
      continue;
    }
    const quint64 readsBefore = page_->settingReadCount();
    co_await page_->writeSetting(*id, value);
    // The date and time formats read back on their own once the write is done.
    co_await waitIdle();
    portFailed = !page_->korbiDetected();
    const bool readBack = page_->settingReadCount() > readsBefore && page_->lastSettingReadValid();
    if (!readBack) {
      notTaken_ << QStringLiteral("%1: sent %2, no value read back").arg(it.key()).arg(value);
    } else if (page_->setting(*id) != value) {
      notTaken_ << QStringLiteral("%1: sent %2, read back %3")
                       .arg(it.key())
                       .arg(value)
                       .arg(page_->setting(*id));
    }
  }

  const std::uint32_t picker = page_->pickerColor();
  for (auto it = colours.begin(); it != colours.end() && !portFailed; ++it) {
    step(it.key());
    ++done;
    const auto state = colourNamed(it.key().toStdString());
    bool parsed = false;
    const std::uint32_t argb = it.value().toString().toUInt(&parsed, 16);
    if (!state || !parsed) {
      notTaken_ << QStringLiteral("%1: not a colour").arg(it.key());
      continue;
    }
    page_->changeColor(argb);
    co_await page_->writeColour(*state);
    const bool readBack = co_await page_->readColour(*state);
    portFailed = !page_->korbiDetected();
    if (!readBack) {
      notTaken_ << QStringLiteral("%1: sent %2, no value read back").arg(it.key(), argbText(argb));
    } else if (page_->colour(*state) != argb) {
      notTaken_ << QStringLiteral("%1: sent %2, read back %3")
                       .arg(it.key(), argbText(argb), argbText(page_->colour(*state)));
    }
  }
  page_->changeColor(picker);

  if (!portFailed && !networks.isEmpty()) {
    step(kWifiField);
    co_await page_->getCurrentWifiList();
    portFailed = !page_->korbiDetected();
    const QStringList known = page_->wifiList();
    for (const QJsonValue& network : networks)
      if (!known.contains(network.toString())) needPasswords_ << network.toString();
  }

  QStringList lines;
  if (portFailed) lines << QStringLiteral("Stopped: the port failed.");
  lines << (notTaken_.isEmpty()
                ? QStringLiteral("Every value took.")
                : QStringLiteral("Did not take: ") + notTaken_.join(QStringLiteral("; ")));
  if (!needPasswords_.isEmpty())
    lines << QStringLiteral("Add again with their passwords: ") +
                 needPasswords_.join(QStringLiteral(", "));
  setStatus(false, 1.0, lines.join(QLatin1Char('\n')));
}

}  // namespace korbi
