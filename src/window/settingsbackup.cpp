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
#include "paths.h"
#include "savedialog.h"
#include "settingstable.h"

namespace korbi {
SettingsBackup::SettingsBackup(MyHomePageState& page, QObject* parent)
    : QObject(parent), page_(&page) {
  // A single GET in the Settings tab makes something to save, too.
  connect(page_, &MyHomePageState::settingsChanged, this, &SettingsBackup::changed);
}

bool SettingsBackup::canSave() const { return !page_->settingsJson().isEmpty(); }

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
  int done = 0;
  int steps = 1;
  QString current;
  const QStringList unread = co_await page_->readAllSettings(
      [&](const QString& field, int step, int total) {
        done = step;
        steps = total;
        current = field;
        setStatus(true, static_cast<double>(step) / total,
                  QStringLiteral("Reading %1 (%2 of %3)...").arg(field).arg(step + 1).arg(total));
      });
  if (!current.isEmpty()) ++done;
  const int failed = static_cast<int>(unread.size());
  const QString stoppedAt = page_->korbiDetected() || current.isEmpty() ? QString() : current;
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
  // The same file as "korbi-link settings --json" writes and "restore" reads.
  return page_->settingsJson();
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
  if (!canSave()) {
    setStatus(false, 0.0, QStringLiteral("Nothing read in this run yet: press READ ALL first."));
    return;
  }
  [](SettingsBackup* self) -> QCoro::Task<> {
    const auto chosen = co_await self->saveDialog_->getSavePath(QStringLiteral("Save settings"));
    if (!chosen || chosen->isEmpty()) co_return;
    self->saveTo(QString::fromStdString(pathWithExtension(chosen->toStdString(), ".json")));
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
  const QJsonObject saved = document.object();
  setStatus(true, 0.0, QStringLiteral("Restoring %1 values...").arg(saved.size()));
  // The session writes each value, reads it back and names what did not take.
  const QStringList problems = co_await page_->restoreSettings(saved);
  co_await waitIdle();
  const bool portFailed = !page_->korbiDetected();
  const QString passwordNote = QStringLiteral(" needs its password entered again");
  for (const QString& problem : problems) {
    if (problem.startsWith(QLatin1String("wifiList: ")) && problem.contains(passwordNote)) {
      needPasswords_ << problem.mid(10, problem.indexOf(passwordNote) - 10);
    } else {
      notTaken_ << problem;
    }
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
