#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "link/answer.h"
#include "session/settingsrestore.h"

namespace korbi {

// What the settings reach the instrument through: the page's one exchange, its console and its
// notification turn. Every result comes back as a return value.
class InstrumentLine {
 public:
  // One command line and its answer (the console shows it as for any command).
  virtual QCoro::Task<Answer> exchange(QString commandLine) = 0;
  // The exchange as the console runs it, for writes whose answer is only shown.
  virtual QCoro::Task<> executeCLIAsync(QString commandLine) = 0;
  // Whether the instrument is still there: a sequence stops asking once it is lost.
  virtual bool instrumentPresent() const = 0;
  virtual void appendConsole(const QString& entry) = 0;
  // Schedules the settings' notification (`locks`: the locks' one) with the page's next turn.
  virtual void scheduleNotify(bool locks) = 0;

 protected:
  ~InstrumentLine() = default;
};

// A settings operation once started: it runs on its own, as the window's controls start it; a
// caller that wants its end awaits it. Copies share the one run.
class SettingsOperation {
 public:
  SettingsOperation();
  SettingsOperation(
      QCoro::Task<>&& task)  // NOLINT(google-explicit-constructor): every operation returns one
      : task_(std::make_shared<QCoro::Task<>>(std::move(task))) {}
  auto operator co_await() const noexcept { return task_->operator co_await(); }

 private:
  std::shared_ptr<QCoro::Task<>> task_;
};

// The instrument's settings and their operations: the numeric values of the settings table, the
// WIFI network names, the colour picker's colour, the five survey-state colours and the locks of
// the sensitive cards; reading and writing each (every numeric write read back), reading all,
// saving them as JSON and restoring a saved file. QML sees it as the Settings singleton, whose
// controls call the named operations; each group notifies once per turn of the page's event loop.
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
  // The numeric settings, each described once in the settings table.
  enum class Setting {
    TimeFormat,
    DateFormat,
    StabilizationFactor,
    ClickThreshold,
    BmClickDurationFactor,
    SafetySwitchOn,
    DoubleTap,
    XCompass,
    YCompass,
    ZCompass,
    CalMode,
  };
  Q_ENUM(Setting)

  // The instrument's survey states that carry a colour.
  enum class ColourState { ReadingA, ReadingB, StandBy, Ready, Stabilize };
  Q_ENUM(ColourState)

  // The sensitive cards' locks.
  enum class Lock {
    SafetySwitchLock,
    CompassLock,
    SliderButtonLock,
    BasicModeLock,
    StabilizationLock,
    DoubleTapLock,
  };
  Q_ENUM(Lock)

  InstrumentSettings(InstrumentLine& line, QObject* parent = nullptr);

  QVariantMap settingValues() const;
  qint64 value(Setting setting) const { return values_[static_cast<std::size_t>(setting)]; }
  QStringList wifiList() const { return wifiList_; }
  std::uint32_t pickerColor() const { return pickerColor_; }
  std::uint32_t colour(ColourState state) const {
    return colours_[static_cast<std::size_t>(state)];
  }
  std::uint32_t colorReadingA() const { return colour(ColourState::ReadingA); }
  std::uint32_t colorReadingB() const { return colour(ColourState::ReadingB); }
  std::uint32_t colorStandBy() const { return colour(ColourState::StandBy); }
  std::uint32_t colorReady() const { return colour(ColourState::Ready); }
  std::uint32_t colorStabilize() const { return colour(ColourState::Stabilize); }
  bool lock(Lock which) const { return locks_[static_cast<std::size_t>(which)]; }
  bool lockSafetySwitch() const { return lock(Lock::SafetySwitchLock); }
  bool lockCompass() const { return lock(Lock::CompassLock); }
  bool lockSliderButton() const { return lock(Lock::SliderButtonLock); }
  bool lockBasicMode() const { return lock(Lock::BasicModeLock); }
  bool lockStabilization() const { return lock(Lock::StabilizationLock); }
  bool lockDoubleTap() const { return lock(Lock::DoubleTapLock); }

  // The getters and setters of the settings table. A getter reads the value into its field (a
  // read with no valid answer leaves it, with a console entry naming it); a setter writes the
  // value and reads it back: the date and time formats start their read-back and end.
  Q_INVOKABLE korbi::SettingsOperation getCurrentStabilizationFactor() {
    return get(Setting::StabilizationFactor);
  }
  Q_INVOKABLE korbi::SettingsOperation setStabilizationFactor(qint64 v) {
    return writeSetting(Setting::StabilizationFactor, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentClickThreshold() {
    return get(Setting::ClickThreshold);
  }
  Q_INVOKABLE korbi::SettingsOperation setClickThreshold(qint64 v) {
    return writeSetting(Setting::ClickThreshold, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentBMClickDurationFactor() {
    return get(Setting::BmClickDurationFactor);
  }
  Q_INVOKABLE korbi::SettingsOperation setBMDurationFactor(qint64 v) {
    return writeSetting(Setting::BmClickDurationFactor, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentsafetySwitchON() {
    return get(Setting::SafetySwitchOn);
  }
  Q_INVOKABLE korbi::SettingsOperation setCurrentsafetySwitchON(qint64 v) {
    return writeSetting(Setting::SafetySwitchOn, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentDoubleTap() { return get(Setting::DoubleTap); }
  Q_INVOKABLE korbi::SettingsOperation setCurrentDoubleTap(qint64 v) {
    return writeSetting(Setting::DoubleTap, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentXCompass() { return get(Setting::XCompass); }
  Q_INVOKABLE korbi::SettingsOperation setXCompass(qint64 v) {
    return writeSetting(Setting::XCompass, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentYCompass() { return get(Setting::YCompass); }
  Q_INVOKABLE korbi::SettingsOperation setYCompass(qint64 v) {
    return writeSetting(Setting::YCompass, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentZCompass() { return get(Setting::ZCompass); }
  Q_INVOKABLE korbi::SettingsOperation setZCompass(qint64 v) {
    return writeSetting(Setting::ZCompass, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentCalMode() { return get(Setting::CalMode); }
  Q_INVOKABLE korbi::SettingsOperation setCalMode(qint64 v) {
    return writeSetting(Setting::CalMode, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentTimeFormat() { return get(Setting::TimeFormat); }
  Q_INVOKABLE korbi::SettingsOperation setTimeFormat(qint64 v) {
    return writeSetting(Setting::TimeFormat, v);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentDateFormat() { return get(Setting::DateFormat); }
  Q_INVOKABLE korbi::SettingsOperation setDateFormat(qint64 v) {
    return writeSetting(Setting::DateFormat, v);
  }

  // The body behind the getters: true when the instrument answered with a value (kept).
  QCoro::Task<bool> readSetting(Setting setting);
  // The body behind the setters.
  QCoro::Task<> writeSetting(Setting setting, qint64 value);
  // Write and verify, for set, restore and the Settings tab: writes the value, reads it back
  // (unless the write lost the instrument) and compares; colours as the 24-bit RGB the
  // instrument keeps. Taken, or NotTaken with what was read back (empty when no valid value came).
  QCoro::Task<SettingOutcome> writeAndVerify(Setting setting, qint64 value);
  QCoro::Task<SettingOutcome> writeAndVerify(ColourState state, std::uint32_t argb);

  // Colours: the picker's colour is kept, and sent for a state (the swatch shows it, nothing is
  // read back); the five states are read together, a failure ending the sequence.
  Q_INVOKABLE void changeColor(quint32 colour);
  Q_INVOKABLE korbi::SettingsOperation setCurrentColorSchemeReadingA() {
    return writeColour(ColourState::ReadingA);
  }
  Q_INVOKABLE korbi::SettingsOperation setCurrentColorSchemeReadingB() {
    return writeColour(ColourState::ReadingB);
  }
  Q_INVOKABLE korbi::SettingsOperation setCurrentColorSchemeStandBy() {
    return writeColour(ColourState::StandBy);
  }
  Q_INVOKABLE korbi::SettingsOperation setCurrentColorSchemeReady() {
    return writeColour(ColourState::Ready);
  }
  Q_INVOKABLE korbi::SettingsOperation setCurrentColorSchemeStabilize() {
    return writeColour(ColourState::Stabilize);
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentColorScheme() { return readColours(); }
  Q_INVOKABLE korbi::SettingsOperation resetColorScheme() { return resetColours(); }
  QCoro::Task<> writeColour(ColourState state);
  // Reads one state's colour; true when the instrument answered with one.
  QCoro::Task<bool> readColour(ColourState state);

  // Date and time, WIFI networks. The list read is true when the instrument gave a valid list,
  // which is then the one held.
  Q_INVOKABLE korbi::SettingsOperation onSyncDateTime() {
    return line_.executeCLIAsync(QStringLiteral("syncdatetime"));
  }
  Q_INVOKABLE korbi::SettingsOperation getCurrentWifiList();
  QCoro::Task<bool> readWifiList();
  Q_INVOKABLE korbi::SettingsOperation addToWifiList(QString name, QString password);
  Q_INVOKABLE korbi::SettingsOperation removeFromWifiList(QString network);

  // Turns a sensitive card's lock; nothing is sent.
  Q_INVOKABLE void toggleLock(korbi::InstrumentSettings::Lock lock);

  // A setting's radio list for the window: [{label, value}] in display order.
  Q_INVOKABLE QVariantList settingChoices(const QString& field) const;

  // Reads every setting in turn (the table's numbers, the colours, the WIFI list), telling
  // `progress` each field before it is asked; stops when the instrument is lost. Gives the
  // fields that got no valid answer.
  using ReadProgress = std::function<void(const QString& field, int step, int steps)>;
  QCoro::Task<QStringList> readAllSettings(ReadProgress progress = {});

  // Every value read from the instrument in this run, as a JSON object: numbers by field name,
  // colours as "0xAARRGGBB", and the WIFI network names (never a password) as "wifiList".
  QJsonObject settingsJson() const;
  // Checks the whole of `saved` against the settings table and, when no value is refused, writes
  // each known value and reads it back; stops writing when the instrument is lost. Unknown keys
  // are skipped.
  QCoro::Task<RestoreReport> restoreSettings(QJsonObject saved);

 signals:
  void settingsChanged();
  void locksChanged();

 private:
  QCoro::Task<> get(Setting setting);
  QCoro::Task<> readColours();
  QCoro::Task<> resetColours();
  QCoro::Task<> changeWifiList(QString commandLine);
  // Changes held values and schedules their notification.
  template <typename Change>
  void change(Change&& apply, bool locks = false) {
    apply();
    line_.scheduleNotify(locks);
  }

  InstrumentLine& line_;
  std::vector<qint64> values_;   // by Setting, from the settings table
  std::vector<bool> valueRead_;  // a value came in this run
  QStringList wifiList_;
  bool wifiListKnown_ = false;  // the last list read gave the list held
  std::uint32_t pickerColor_ = 0xFF443A49u;
  std::array<std::uint32_t, 5> colours_{};  // by ColourState; 0 until read
  std::array<bool, 5> colourRead_{};
  std::array<bool, 6> locks_{true, true, true, true, true, true};  // by Lock
};

}  // namespace korbi

Q_DECLARE_METATYPE(korbi::SettingsOperation)
