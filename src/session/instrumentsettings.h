#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <vector>

namespace korbi {

// The instrument's settings as this run last read or wrote them: the numeric values of the
// settings table, the WIFI network names, the colour picker's colour, the five survey-state
// colours and the locks of the sensitive cards. The page's settings operations (read, write and
// verify, read all, save, restore) fill it; QML sees it as the Settings singleton. Each group
// notifies once per turn of the event loop, with the page's other groups.
class InstrumentSettings : public QObject {
  Q_OBJECT
  // The values: numbers by field name, colours as 0xAARRGGBB.
  Q_PROPERTY(QVariantMap settingValues READ settingValues NOTIFY settingsChanged)
  Q_PROPERTY(QStringList wifiList READ wifiList NOTIFY settingsChanged)
  Q_PROPERTY(quint32 pickerColor READ pickerColor NOTIFY settingsChanged)
  Q_PROPERTY(quint32 colorReadingA READ colorReadingA NOTIFY settingsChanged)
  Q_PROPERTY(quint32 colorReadingB READ colorReadingB NOTIFY settingsChanged)
  Q_PROPERTY(quint32 colorStandBy READ colorStandBy NOTIFY settingsChanged)
  Q_PROPERTY(quint32 colorStabilize READ colorStabilize NOTIFY settingsChanged)
  Q_PROPERTY(quint32 colorReady READ colorReady NOTIFY settingsChanged)
  // The locks of the sensitive cards.
  Q_PROPERTY(bool lockSafetySwitch READ lockSafetySwitch NOTIFY locksChanged)
  Q_PROPERTY(bool lockCompass READ lockCompass NOTIFY locksChanged)
  Q_PROPERTY(bool lockSliderButton READ lockSliderButton NOTIFY locksChanged)
  Q_PROPERTY(bool lockBasicMode READ lockBasicMode NOTIFY locksChanged)
  Q_PROPERTY(bool lockStabilization READ lockStabilization NOTIFY locksChanged)
  Q_PROPERTY(bool lockDoubleTap READ lockDoubleTap NOTIFY locksChanged)

 public:
  explicit InstrumentSettings(QObject* parent = nullptr);

  QVariantMap settingValues() const;
  QStringList wifiList() const { return wifiList_; }
  std::uint32_t pickerColor() const { return pickerColor_; }
  // In the order of the page's ColourState and Lock.
  std::uint32_t colorReadingA() const { return colours_[0]; }
  std::uint32_t colorReadingB() const { return colours_[1]; }
  std::uint32_t colorStandBy() const { return colours_[2]; }
  std::uint32_t colorReady() const { return colours_[3]; }
  std::uint32_t colorStabilize() const { return colours_[4]; }
  bool lockSafetySwitch() const { return locks_[0]; }
  bool lockCompass() const { return locks_[1]; }
  bool lockSliderButton() const { return locks_[2]; }
  bool lockBasicMode() const { return locks_[3]; }
  bool lockStabilization() const { return locks_[4]; }
  bool lockDoubleTap() const { return locks_[5]; }

 signals:
  void settingsChanged();
  void locksChanged();

 private:
  // The page's operations change these inside its setState, which notifies.
  friend class MyHomePageState;
  std::vector<qint64> values_;  // by the page's Setting, from the settings table
  std::vector<bool> valueRead_;  // a value came in this run
  QStringList wifiList_;
  bool wifiListKnown_ = false;  // the last list read gave the list held
  std::uint32_t pickerColor_ = 0xFF443A49u;
  std::array<std::uint32_t, 5> colours_{};  // by ColourState; 0 until read
  std::array<bool, 5> colourRead_{};
  std::array<bool, 6> locks_{true, true, true, true, true, true};  // by Lock
};

}  // namespace korbi
