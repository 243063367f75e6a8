#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace korbi {

// What became of one key of a settings file when it was restored. The command line and the
// Settings tab each put these into their own words.
struct SettingOutcome {
  enum class Kind {
    Refused,       // a value the setting does not take: nothing of the file was written
    Unknown,       // no such setting: skipped
    Taken,         // written and read back equal
    NotTaken,      // written, and read back different (readBack) or not at all (readBack empty)
    NotAttempted,  // the instrument was lost before this key's turn
  };
  QString field;
  Kind kind = Kind::Unknown;
  QString value;     // as sent, or as the file gives it when it was not sent
  QString readBack;  // NotTaken: what the instrument gave back; empty when it gave nothing
  QString accepted;  // Refused: the values the setting takes
};

// A whole restore: one outcome per key of the file (refused and unknown keys first, then the
// settings and colours in the order of the settings table; the network list only when it could
// not be read or was never reached), and the networks of the file that the instrument lacks
// (their passwords were never saved).
struct RestoreReport {
  std::vector<SettingOutcome> outcomes;
  QStringList networksNeedingPasswords;
  bool instrumentLost = false;

  int count(SettingOutcome::Kind kind) const;
  QStringList fields(SettingOutcome::Kind kind) const;
  const SettingOutcome* find(const QString& field) const;
  // Nothing was written: the file holds a refused value.
  bool refused() const { return count(SettingOutcome::Kind::Refused) > 0; }
  // Every key of the file was restored.
  bool complete() const;
};

// A settings file as the window and the command line read it: its JSON object, or one line
// naming the file and why it holds none (it cannot be read, is no JSON, or holds no object).
struct SettingsFile {
  std::optional<QJsonObject> values;
  QString problem;
};
SettingsFile loadSettingsFile(const QString& path);

// Checks a settings file against the settings table before anything is written: the values
// `set` accepts (a number or a label, given as a JSON number or string), colours as decimal or
// 0xAARRGGBB, and "wifiList" as a list of names. Gives one outcome per key that is refused or
// unknown; empty when every key may be written.
std::vector<SettingOutcome> checkSavedSettings(const QJsonObject& saved);

}  // namespace korbi
