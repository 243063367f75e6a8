#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include "session/settingsrestore.h"

namespace korbi {

class MyHomePageState;
class OpenFileDialog;
class SaveFileDialog;

// The Settings tab's "Read all", and its settings file: every value read in this run saved as
// JSON (WIFI network names, never their passwords), and restored by writing each value and
// reading it back.
// A restore in the Settings tab's words: what was refused, written, not taken or never attempted.
QString restoreSummary(const RestoreReport& report);
// "field: wrote X, reads back Y" for each value that did not take.
QStringList notTakenLines(const RestoreReport& report);

class SettingsBackup : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running READ running NOTIFY changed)
  // 0 to 1 while Read all or a restore runs.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

 public:
  explicit SettingsBackup(MyHomePageState& page, QObject* parent = nullptr);

  bool running() const { return running_; }
  double progress() const { return progress_; }
  QString statusText() const { return statusText_; }
  // Something was read in this run.
  bool canSave() const;

  // Every numeric setting, the colours and the WIFI list in turn; stops at the first port
  // failure. A value without a valid answer is skipped and counted.
  QCoro::Task<> readAll();
  Q_INVOKABLE void runReadAll();

  // The values read in this run, as they stand now: numbers and "0xAARRGGBB" colours by field
  // name, and "wifiList": [name]; the file of "korbi-link settings --json".
  QJsonObject snapshot() const;
  // False with the reason in statusText when the file cannot be written.
  bool saveTo(const QString& path);
  Q_INVOKABLE void saveWithDialog();

  // Checks the whole file, then writes each value, reads it back and reports every value that
  // was refused or did not take, and every network whose password must be entered again.
  QCoro::Task<> restoreFrom(QString path);
  Q_INVOKABLE void restoreWithDialog();
  // The last restore, and "field: wrote X, reads back Y" for each value of it that did not take.
  const RestoreReport& lastRestore() const { return report_; }
  QStringList notTaken() const { return notTakenLines(report_); }
  QStringList networksNeedingPasswords() const { return report_.networksNeedingPasswords; }

  void setSaveFileDialog(SaveFileDialog* dialog) { saveDialog_ = dialog; }
  void setOpenFileDialog(OpenFileDialog* dialog) { openDialog_ = dialog; }

 signals:
  void changed();

 private:
  void setStatus(bool running, double progress, const QString& text);

  MyHomePageState* page_;
  SaveFileDialog* saveDialog_ = nullptr;
  OpenFileDialog* openDialog_ = nullptr;
  bool running_ = false;
  double progress_ = 0.0;
  QString statusText_;
  RestoreReport report_;
};

}  // namespace korbi
