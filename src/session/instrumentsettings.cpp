#include "instrumentsettings.h"

#include "settingstable.h"

namespace korbi {

InstrumentSettings::InstrumentSettings(QObject* parent) : QObject(parent) {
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

}  // namespace korbi
