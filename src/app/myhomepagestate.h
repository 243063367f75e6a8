#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "caveexport.h"
#include "protocol.h"
#include "sectionlist.h"
#include "serialport.h"
#include "surveytypes.h"

namespace korbi {

class OpenFileDialog;
class SaveFileDialog;
class SectionCardModel;

// The state of the one page: owner of every run-time value of the program. Fields change inside
// setState(); one coalesced stateChanged() follows at the next turn of the event loop, and the
// window rebuilds from the fields then. The headless command line drives the same operations.
class MyHomePageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString korbiAddress READ korbiAddress NOTIFY stateChanged)
  Q_PROPERTY(bool korbiDetected READ korbiDetected NOTIFY stateChanged)
  Q_PROPERTY(QString korbiSerialNumber READ korbiSerialNumber NOTIFY stateChanged)
  Q_PROPERTY(QStringList cliOutput READ cliOutput NOTIFY stateChanged)
  Q_PROPERTY(bool scrollToEnd READ scrollToEnd WRITE setScrollToEnd NOTIFY stateChanged)
  Q_PROPERTY(bool commandRunning READ commandRunning NOTIFY stateChanged)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY stateChanged)
  Q_PROPERTY(int sectionCount READ sectionCount NOTIFY stateChanged)
  Q_PROPERTY(QObject* sectionCards READ sectionCardsObject CONSTANT)
  Q_PROPERTY(qint64 stabilizationFactor READ stabilizationFactor NOTIFY stateChanged)
  Q_PROPERTY(qint64 clickThreshold READ clickThreshold NOTIFY stateChanged)
  Q_PROPERTY(qint64 bmClickDurationFactor READ bmClickDurationFactor NOTIFY stateChanged)
  Q_PROPERTY(qint64 safetySwitchOn READ safetySwitchOn NOTIFY stateChanged)
  Q_PROPERTY(qint64 doubleTap READ doubleTap NOTIFY stateChanged)
  Q_PROPERTY(QStringList wifiList READ wifiList NOTIFY stateChanged)
  Q_PROPERTY(QColor pickerColor READ pickerQColor NOTIFY stateChanged)
  Q_PROPERTY(QColor colorReadingA READ colorReadingAQColor NOTIFY stateChanged)
  Q_PROPERTY(QColor colorReadingB READ colorReadingBQColor NOTIFY stateChanged)
  Q_PROPERTY(QColor colorStandBy READ colorStandByQColor NOTIFY stateChanged)
  Q_PROPERTY(QColor colorStabilize READ colorStabilizeQColor NOTIFY stateChanged)
  Q_PROPERTY(QColor colorReady READ colorReadyQColor NOTIFY stateChanged)
  Q_PROPERTY(qint64 xCompass READ xCompass NOTIFY stateChanged)
  Q_PROPERTY(qint64 yCompass READ yCompass NOTIFY stateChanged)
  Q_PROPERTY(qint64 zCompass READ zCompass NOTIFY stateChanged)
  Q_PROPERTY(qint64 calMode READ calMode NOTIFY stateChanged)
  Q_PROPERTY(bool lockSafetySwitch READ lockSafetySwitch NOTIFY stateChanged)
  Q_PROPERTY(bool lockCompass READ lockCompass NOTIFY stateChanged)
  Q_PROPERTY(bool lockSliderButton READ lockSliderButton NOTIFY stateChanged)
  Q_PROPERTY(bool lockBasicMode READ lockBasicMode NOTIFY stateChanged)
  Q_PROPERTY(bool lockStabilization READ lockStabilization NOTIFY stateChanged)
  Q_PROPERTY(bool lockDoubleTap READ lockDoubleTap NOTIFY stateChanged)
  Q_PROPERTY(qint64 dateFormat READ dateFormat NOTIFY stateChanged)
  Q_PROPERTY(qint64 timeFormat READ timeFormat NOTIFY stateChanged)

 public:
  using Clock = std::function<ClockInstant()>;

  explicit MyHomePageState(QObject* parent = nullptr);
  ~MyHomePageState() override;

  // The page's initialisation: looks for the instrument and asks its name. When `portName` is
  // given, that port is used instead of searching by USB product string.
  void initKorbiPort(const QString& portName = {}, bool askName = true);
  QString getKorbiAddress();
  QCoro::Task<> getCurrentName();

  // Runs one command: the only exchange with the instrument.
  QCoro::Task<> executeCLIAsync(QString commandLine);
  QCoro::Task<> waitAnswerAsync();
  void displayAnswer();
  Q_INVOKABLE void onExecuteCLICommand(const QString& text);

  // Survey read, files and export.
  void analyzeTransferBuffer();
  Q_INVOKABLE void onReadData();
  QCoro::Task<> onSaveDMP();
  QCoro::Task<> saveFile();
  QCoro::Task<> onExportXLS();
  Q_INVOKABLE void saveDmpFromWindow();
  Q_INVOKABLE void exportXlsFromWindow();
  // The writes behind the dialogs; false (with a console entry naming the reason) on failure.
  bool saveDmpTo(const QString& path);
  bool exportXlsTo(const QString& path);

  // Reopening a saved dump, and the cave-survey exports (Survex, Therion, CSV).
  QCoro::Task<> onOpenDMP();
  Q_INVOKABLE void openDmpFromWindow();
  // Decodes the dump as a read from the instrument would; false (with a console entry naming
  // the problem, the list and buffer unchanged) when the file cannot be read or is malformed.
  Q_INVOKABLE bool openDmpFrom(const QString& path);
  QCoro::Task<> onExportCaveFormat(CaveFormat format);
  // `format` is "svx", "th" or "csv".
  Q_INVOKABLE void exportCaveFormatFromWindow(const QString& format);
  bool exportCaveFormatTo(CaveFormat format, const QString& path);

  // Settings: parameters and colours.
  QCoro::Task<> getCurrentStabilizationFactor();
  QCoro::Task<> setStabilizationFactor(qint64 value);
  QCoro::Task<> getCurrentClickThreshold();
  QCoro::Task<> setClickThreshold(qint64 value);
  QCoro::Task<> getCurrentBMClickDurationFactor();
  QCoro::Task<> setBMDurationFactor(qint64 value);
  QCoro::Task<> getCurrentsafetySwitchON();
  QCoro::Task<> setCurrentsafetySwitchON(qint64 value);
  QCoro::Task<> getCurrentDoubleTap();
  QCoro::Task<> setCurrentDoubleTap(qint64 value);
  QCoro::Task<> getCurrentXCompass();
  QCoro::Task<> setXCompass(qint64 value);
  QCoro::Task<> getCurrentYCompass();
  QCoro::Task<> setYCompass(qint64 value);
  QCoro::Task<> getCurrentZCompass();
  QCoro::Task<> setZCompass(qint64 value);
  QCoro::Task<> getCurrentCalMode();
  QCoro::Task<> setCalMode(qint64 value);
  void changeColor(std::uint32_t colour);
  QCoro::Task<> setCurrentColorSchemeReadingA();
  QCoro::Task<> setCurrentColorSchemeReadingB();
  QCoro::Task<> setCurrentColorSchemeStandBy();
  QCoro::Task<> setCurrentColorSchemeReady();
  QCoro::Task<> setCurrentColorSchemeStabilize();
  QCoro::Task<> getCurrentColorScheme();
  QCoro::Task<> resetColorScheme();

  // Settings: date and time, WIFI networks.
  QCoro::Task<> onSyncDateTime();
  QCoro::Task<> getCurrentTimeFormat();
  QCoro::Task<> setTimeFormat(qint64 value);
  QCoro::Task<> getCurrentDateFormat();
  QCoro::Task<> setDateFormat(qint64 value);
  QCoro::Task<> getCurrentWifiList();
  QCoro::Task<> addToWifiList(QString name, QString password);
  QCoro::Task<> removeFromWifiList(QString network);

  // The window calls these without waiting for them.
  Q_INVOKABLE void runOperation(const QString& operation);
  Q_INVOKABLE void runSetter(const QString& setter, qint64 value);
  Q_INVOKABLE void runAddToWifiList(const QString& name, const QString& password);
  Q_INVOKABLE void runRemoveFromWifiList(const QString& network);
  Q_INVOKABLE void pickColor(const QColor& colour);
  Q_INVOKABLE void toggleLock(const QString& lockField);

  // Runs a change of fields and schedules one rebuild for the next turn of the event loop.
  template <typename Change>
  void setState(Change&& change) {
    change();
    scheduleRebuild();
  }
  void scheduleRebuild();

  // Collaborators.
  void setSaveFileDialog(SaveFileDialog* dialog) { saveDialog_ = dialog; }
  void setOpenFileDialog(OpenFileDialog* dialog) { openDialog_ = dialog; }
  void setClock(Clock clock) { clock_ = std::move(clock); }

  // Field access.
  QString korbiAddress() const { return korbiAddress_; }
  PortHandle* korbiPort() const { return korbiPort_.get(); }
  bool korbiDetected() const { return korbiDetected_; }
  QString korbiSerialNumber() const;
  QStringList cliOutput() const { return cliOutput_; }
  const std::vector<std::uint8_t>& transferBuffer() const { return transferBuffer_; }
  std::vector<std::uint8_t>& transferBuffer() { return transferBuffer_; }
  const SectionList& sectionList() const { return sectionList_; }
  int sectionCount() const { return static_cast<int>(sectionList_.sections.size()); }
  SectionCardModel* sectionCards() const { return sectionCards_.get(); }
  QObject* sectionCardsObject() const;
  bool scrollToEnd() const { return scrollToEnd_; }
  void setScrollToEnd(bool value) { scrollToEnd_ = value; }
  UnitType unitType() const { return unitType_; }
  qint64 stabilizationFactor() const { return stabilizationFactor_; }
  QString deviceName() const { return deviceName_; }
  qint64 clickThreshold() const { return clickThreshold_; }
  qint64 bmClickDurationFactor() const { return bmClickDurationFactor_; }
  qint64 safetySwitchOn() const { return safetySwitchOn_; }
  qint64 doubleTap() const { return doubleTap_; }
  QStringList wifiList() const { return wifiList_; }
  std::uint32_t pickerColor() const { return pickerColor_; }
  std::uint32_t colorReadingA() const { return colorReadingA_; }
  std::uint32_t colorReadingB() const { return colorReadingB_; }
  std::uint32_t colorStandBy() const { return colorStandBy_; }
  std::uint32_t colorStabilize() const { return colorStabilize_; }
  std::uint32_t colorReady() const { return colorReady_; }
  QColor pickerQColor() const { return QColor::fromRgba(pickerColor_); }
  QColor colorReadingAQColor() const { return QColor::fromRgba(colorReadingA_); }
  QColor colorReadingBQColor() const { return QColor::fromRgba(colorReadingB_); }
  QColor colorStandByQColor() const { return QColor::fromRgba(colorStandBy_); }
  QColor colorStabilizeQColor() const { return QColor::fromRgba(colorStabilize_); }
  QColor colorReadyQColor() const { return QColor::fromRgba(colorReady_); }
  qint64 xCompass() const { return xCompass_; }
  qint64 yCompass() const { return yCompass_; }
  qint64 zCompass() const { return zCompass_; }
  qint64 calMode() const { return calMode_; }
  bool lockSafetySwitch() const { return lockSafetySwitch_; }
  bool lockCompass() const { return lockCompass_; }
  bool lockSliderButton() const { return lockSliderButton_; }
  bool lockBasicMode() const { return lockBasicMode_; }
  bool lockStabilization() const { return lockStabilization_; }
  bool lockDoubleTap() const { return lockDoubleTap_; }
  bool commandRunning() const { return commandRunning_; }
  qint64 dateFormat() const { return dateFormat_; }
  qint64 timeFormat() const { return timeFormat_; }

  // Number of rebuilds so far (tests and benchmarks count them).
  int rebuildCount() const { return rebuildCount_; }
  // Number of answer waits begun so far: a reader tells by it whether its command got as far as
  // collecting an answer, or ended before (port not opened, line not written).
  quint64 answerCount() const { return answerCount_; }

 signals:
  // The one notification of every field: the window rebuilds from the fields.
  void stateChanged();
  // Each console entry as it is appended (the command line prints them).
  void consoleEntryAppended(const QString& entry);
  // Bytes of the current answer collected so far.
  void answerProgress(qint64 bytes);
  // Every command has ended (the busy mark was cleared).
  void commandFinished();
  // A port or file failure was put in the console (the command line turns it into its status).
  void failureReported(const QString& reason);

 private:
  void appendConsole(const QString& entry);
  void appendConsoleNow(const QString& entry);
  void appendFailure(const QString& entry);
  QCoro::Task<bool> readInteger(const char* command, qint64& field);
  QCoro::Task<> writeInteger(const QString& commandLine, const char* readCommand, qint64& field);
  QCoro::Task<> writeColour(const char* state, std::uint32_t& field);
  void startDetached(QCoro::Task<>&& task);

  QString korbiAddress_;
  std::unique_ptr<PortHandle> korbiPort_;
  bool korbiDetected_ = false;
  QStringList cliOutput_{QString()};
  std::vector<std::uint8_t> transferBuffer_;
  SectionList sectionList_;
  bool scrollToEnd_ = false;
  UnitType unitType_ = UnitType::METRIC;
  qint64 stabilizationFactor_ = 0;
  QString deviceName_;
  qint64 clickThreshold_ = 30;
  qint64 bmClickDurationFactor_ = 100;
  qint64 safetySwitchOn_ = -1;
  qint64 doubleTap_ = -1;
  QStringList wifiList_;
  std::uint32_t pickerColor_ = 0xFF443A49u;
  std::uint32_t colorReadingA_ = 0;
  std::uint32_t colorReadingB_ = 0;
  std::uint32_t colorStandBy_ = 0;
  std::uint32_t colorStabilize_ = 0;
  std::uint32_t colorReady_ = 0;
  qint64 xCompass_ = 0;
  qint64 yCompass_ = 0;
  qint64 zCompass_ = 0;
  qint64 calMode_ = -1;
  bool lockSafetySwitch_ = true;
  bool lockCompass_ = true;
  bool lockSliderButton_ = true;
  bool lockBasicMode_ = true;
  bool lockStabilization_ = true;
  bool lockDoubleTap_ = true;
  bool commandRunning_ = false;
  qint64 dateFormat_ = -1;
  qint64 timeFormat_ = -1;

  std::unique_ptr<SectionCardModel> sectionCards_;
  SaveFileDialog* saveDialog_ = nullptr;
  OpenFileDialog* openDialog_ = nullptr;
  Clock clock_ = &ClockInstant::now;
  bool rebuildScheduled_ = false;
  int rebuildCount_ = 0;
  quint64 answerCount_ = 0;
};

}  // namespace korbi
