/*
 * Reads, saves and restores the instrument's settings for the Settings tab, and reports progress
 * as a flag, a fraction and a line of text. The values stay in the page's settings object; what is
 * kept here is the status and the report of the last restore. Reading and restoring are coroutines
 * that report through setStatus, so a view follows them from the one changed signal. The dialogs
 * must be set before the WithDialog methods do anything: without them those return at once.
 */
#include "window/settingsbackup.h"

#include <qcoro/qcorotimer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <chrono>

#include "base/fileio.h"
#include "base/paths.h"
#include "session/chosenpath.h"
#include "session/myhomepagestate.h"
#include "session/settingstable.h"

namespace korbi {
SettingsBackup::SettingsBackup(MyHomePageState& page, QObject* parent)
    : QObject(parent), page_(&page) {
  // A single GET in the Settings tab makes something to save, too.
  connect(&page_->settings(), &InstrumentSettings::settingsChanged, this, &SettingsBackup::changed);
}

// Worked out afresh on each call, which is why the constructor forwards settingsChanged: without
// it a binding on canSave would not be evaluated again after a read.
bool SettingsBackup::canSave() const { return !page_->settings().settingsJson().isEmpty(); }

void SettingsBackup::setStatus(bool running, double progress, const QString& text) {
  // All three fields are stored before the one signal, so a slot never sees a new text beside an
  // old progress.
  running_ = running;
  progress_ = progress;
  statusText_ = text;
  emit changed();
}

void SettingsBackup::runReadAll() {
  if (running_ || page_->commandRunning()) return;
  // A QCoro task starts at once and goes on after its Task object is gone, so dropping it here
  // does not stop the read.
  QCoro::Task<> detached = readAll();
}

QCoro::Task<> SettingsBackup::readAll() {
  // These locals live in the coroutine's frame, so the callback's references to them stay valid
  // while the read is suspended.
  int done = 0;
  int steps = 1;
  QString current;
  const QStringList unread =
      co_await page_->settings().readAllSettings([&](const QString& field, int step, int total) {
        done = step;
        steps = total;
        current = field;
        // The step counts from 0: step 4 of 20 puts the bar at 0.2 and shows "5 of 20".
        setStatus(true, static_cast<double>(step) / total,
                  QStringLiteral("Reading %1 (%2 of %3)...").arg(field).arg(step + 1).arg(total));
      });
  // Turns the index of the last field announced into a count, 19 into 20. When no field was
  // announced it stays 0, below the initial 1 step, which selects the "not connected" text.
  if (!current.isEmpty()) ++done;
  const int failed = static_cast<int>(unread.size());
  // A field is named just when the instrument is gone and a field had been announced.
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
    // With 20 steps and 2 fields unread this says "Read 18 of 20 settings; 2 gave no valid
    // answer."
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
  return page_->settings().settingsJson();
}

bool SettingsBackup::saveTo(const QString& path) {
  const QByteArray json = QJsonDocument(snapshot()).toJson(QJsonDocument::Indented);
  try {
    writeFileAtomically(path.toStdString(), json.toStdString());
  } catch (const std::exception& error) {
    // The two-argument arg fills both places in one pass, so a "%2" within the path is not taken
    // for a placeholder.
    setStatus(false, 0.0,
              QStringLiteral("Could not save %1: %2").arg(path, QString::fromUtf8(error.what())));
    return false;
  }
  setStatus(false, 0.0, QStringLiteral("Settings saved to %1").arg(path));
  return true;
}

void SettingsBackup::saveWithDialog() {
  if (!saveDialog_ || running_) return;
  // Asked before the dialog opens, so nobody picks a name for a file with no values.
  if (!canSave()) {
    setStatus(false, 0.0, QStringLiteral("Nothing read in this run yet: press READ ALL first."));
    return;
  }
  // The object comes in as a parameter, which is copied into the coroutine's frame. A capture
  // would live in the temporary lambda, which is gone once the first suspension returns here.
  [](SettingsBackup* self) -> QCoro::Task<> {
    SaveRequest request;
    request.title = QStringLiteral("Save settings");
    request.name = QStringLiteral("settings.json");
    request.filters = QStringList{QStringLiteral("Settings files (*.json)")};
    const auto chosen = co_await chosenPath(self->saveDialog_, std::move(request));
    if (!chosen) co_return;
    // The result can be dropped because saveTo puts success or failure into the status text.
    self->saveTo(QString::fromStdString(pathWithExtension(chosen->toStdString(), ".json")));
  }(this);
}

void SettingsBackup::restoreWithDialog() {
  if (!openDialog_ || running_ || page_->commandRunning()) return;
  [](SettingsBackup* self) -> QCoro::Task<> {
    const auto chosen = co_await chosenPath(self->openDialog_, QStringLiteral("Restore settings"));
    if (!chosen) co_return;
    co_await self->restoreFrom(*chosen);
  }(this);
}

// The path is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<> SettingsBackup::restoreFrom(QString path) {
  // Cleared first, so a file that fails to load does not leave the previous restore's report
  // standing.
  report_ = {};
  const SettingsFile file = loadSettingsFile(path);
  if (!file.values) {
    setStatus(false, 0.0, QStringLiteral("Could not restore: ") + file.problem);
    co_return;
  }
  const QJsonObject& saved = *file.values;
  setStatus(true, 0.0, QStringLiteral("Restoring %1 values...").arg(saved.size()));
  // The session checks the whole file, then writes each value and reads it back.
  report_ = co_await page_->settings().restoreSettings(saved);
  // The running flag stays set until the page is idle as well, which keeps runReadAll and both
  // dialogs shut out until then.
  co_await page_->untilIdle();
  setStatus(false, 1.0, restoreSummary(report_));
}

QString restoreSummary(const RestoreReport& report) {
  using Kind = SettingOutcome::Kind;
  QStringList lines;
  // A refusal ends the summary here: the lines about written, lost or unknown values belong to a
  // restore that went ahead.
  if (report.refused()) {
    QStringList refused;
    for (const SettingOutcome& o : report.outcomes)
      if (o.kind == Kind::Refused)
        refused << QStringLiteral("%1 %2 (takes %3)").arg(o.field, o.value, o.accepted);
    lines << QStringLiteral(
                 "Nothing was written: the file holds values the instrument does "
                 "not take: ") +
                 refused.join(QStringLiteral("; "));
    return lines.join(QLatin1Char('\n'));
  }
  const int written = report.count(Kind::Taken);
  lines << (written == 1 ? QStringLiteral("Wrote and read back 1 value.")
                         : QStringLiteral("Wrote and read back %1 values.").arg(written));
  const QStringList notTaken = notTakenLines(report);
  lines << (notTaken.isEmpty()
                ? QStringLiteral("Every value took.")
                : QStringLiteral("Did not take: ") + notTaken.join(QStringLiteral("; ")));
  if (report.instrumentLost) {
    const QStringList never = report.fields(Kind::NotAttempted);
    lines << (never.isEmpty() ? QStringLiteral("Stopped: the port failed.")
                              : QStringLiteral("Stopped: the port failed. Not attempted: ") +
                                    never.join(QStringLiteral(", ")));
  }
  if (const QStringList unknown = report.fields(Kind::Unknown); !unknown.isEmpty())
    lines << QStringLiteral("Skipped, no such setting: ") + unknown.join(QStringLiteral(", "));
  if (!report.networksNeedingPasswords.isEmpty())
    lines << QStringLiteral("Add again with their passwords: ") +
                 report.networksNeedingPasswords.join(QStringLiteral(", "));
  return lines.join(QLatin1Char('\n'));
}

QStringList notTakenLines(const RestoreReport& report) {
  QStringList lines;
  for (const SettingOutcome& o : report.outcomes) {
    if (o.kind != SettingOutcome::Kind::NotTaken) continue;
    // Tested before the empty read-back, so the network list gets its own wording whatever its
    // values hold.
    if (o.field == QLatin1String("wifiList"))
      lines << QStringLiteral("wifiList: the network list could not be read");
    else if (o.readBack.isEmpty())
      lines << QStringLiteral("%1: wrote %2, no value read back").arg(o.field, o.value);
    else
      lines << QStringLiteral("%1: wrote %2, reads back %3").arg(o.field, o.value, o.readBack);
  }
  return lines;
}

}  // namespace korbi
