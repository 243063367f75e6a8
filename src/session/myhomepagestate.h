#pragma once

#include <qcoro/qcorotask.h>

#include <QFileSystemWatcher>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/transferarchive.h"
#include "base/fileio.h"
#include "link/answer.h"
#include "link/protocol.h"
#include "port/serialport.h"
#include "presentation/caveexport.h"
#include "session/detachedtask.h"
#include "session/failure.h"
#include "session/instrumentsettings.h"
#include "session/settingsrestore.h"
#include "session/surveyread.h"
#include "session/turnnotifier.h"
#include "survey/sectionlist.h"
#include "survey/surveytypes.h"
#include "survey/transferdecoder.h"

namespace korbi {

// The USB product string the instrument is found by.
inline constexpr const char* kInstrumentProduct = "Nano RP2040 Connect";

class OpenFileDialog;
class SaveFileDialog;
struct SaveRequest;

// "812 bytes", "4.5 KB", "970 KB": an amount of bytes as the window tells it, exact while it is
// small.
QString amountText(double bytes);

// The state of the one page: owner of every run-time value of the program. Fields change inside
// setState(group, change); at the next turn of the event loop each changed group notifies once,
// and the window rebuilds what binds to it. The headless command line drives the same operations.
class MyHomePageState : public QObject {
  Q_OBJECT
  // The instrument link and the busy mark.
  Q_PROPERTY(QString korbiAddress READ korbiAddress NOTIFY linkChanged)
  Q_PROPERTY(bool korbiDetected READ korbiDetected NOTIFY linkChanged)
  Q_PROPERTY(QString korbiSerialNumber READ korbiSerialNumber NOTIFY linkChanged)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY linkChanged)
  Q_PROPERTY(bool commandRunning READ commandRunning NOTIFY linkChanged)
  // Whether a command can be sent now: an instrument is connected and no command runs.
  Q_PROPERTY(bool canSend READ canSend NOTIFY linkChanged)
  // While a survey or a file is read: bytes and rate, and whether Cancel applies.
  Q_PROPERTY(QString progressText READ progressText NOTIFY linkChanged)
  Q_PROPERTY(bool cancellable READ cancellable NOTIFY linkChanged)
  // The console.
  Q_PROPERTY(QStringList cliOutput READ cliOutput NOTIFY consoleChanged)
  Q_PROPERTY(bool scrollToEnd READ scrollToEnd WRITE setScrollToEnd NOTIFY consoleChanged)
  // The survey.
  Q_PROPERTY(int sectionCount READ sectionCount NOTIFY surveyChanged)
  // Shown above the sections until the next read when a survey read ended without its marker;
  // it says when the survey shown is the one from before that read.
  Q_PROPERTY(QString incompleteTransfer READ incompleteTransfer NOTIFY surveyChanged)
  // Shown above the sections until the next read when a survey read could not be archived.
  Q_PROPERTY(QString archiveFailure READ archiveFailure NOTIFY surveyChanged)
  // What the last action on the survey did, in a short sentence naming the file it wrote or
  // opened (or why it could not); "" before the first. `surveyMessageFailed` when it could not.
  Q_PROPERTY(QString surveyMessage READ surveyMessage NOTIFY surveyChanged)
  Q_PROPERTY(bool surveyMessageFailed READ surveyMessageFailed NOTIFY surveyChanged)
  // The name a file dialog offers for the survey shown, without an extension: the cave's name
  // of the export details, else its sections' survey names ("A01", "A01-B02"), else "survey".
  Q_PROPERTY(QString surveyFileName READ surveyFileName NOTIFY surveyChanged)
  Q_PROPERTY(QString exportCave READ exportCave NOTIFY surveyChanged)
  Q_PROPERTY(QString exportTeam READ exportTeam NOTIFY surveyChanged)
  Q_PROPERTY(double exportDeclination READ exportDeclination NOTIFY surveyChanged)
  Q_PROPERTY(double exportWaterLevel READ exportWaterLevel NOTIFY surveyChanged)
  // The lowest and highest value each number of the details may take.
  Q_PROPERTY(QVariantList declinationRange READ declinationRange CONSTANT)
  Q_PROPERTY(QVariantList waterLevelRange READ waterLevelRange CONSTANT)

 public:
  using Clock = std::function<LocalDateTime()>;

  // The instrument's settings' names, as the settings part gives them.
  using Setting = InstrumentSettings::Setting;
  using ColourState = InstrumentSettings::ColourState;
  using Lock = InstrumentSettings::Lock;

  // What a change touches; each group has its own notification.
  enum Group : unsigned {
    LinkGroup = 1,
    ConsoleGroup = 2,
    SurveyGroup = 4,
    SettingsGroup = 8,
    LocksGroup = 16,
  };

  explicit MyHomePageState(QObject* parent = nullptr);
  ~MyHomePageState() override;

  // The page's initialisation: looks for the instrument and asks its name. When `portName` is
  // given, that port is used instead of searching by USB product string.
  void initKorbiPort(const QString& portName = {}, bool askName = true);
  // Looks for the instrument again, on the port given at initialisation if one was, while none
  // is connected and no command runs; asks its name when found.
  Q_INVOKABLE void retryInstrument();
  // Looks again by itself whenever the entries of `folder` change (a serial port appears in
  // /dev) while no instrument is connected, half a second later, once the device is set up.
  void watchPorts(const QString& folder);
  QString getKorbiAddress();
  QCoro::Task<> getCurrentName();

  // The only exchange with the instrument: writes one command line, collects its answer into
  // transferBuffer and does with it what the command word's use says (commanduse.h): decodes a
  // survey, saves a file, sends the clock's record, or shows the text in the console. Gives the
  // answer and how it ended. A command asked for while another runs is refused with a console
  // entry and gives an answer that was not sent.
  QCoro::Task<Answer> exchange(QString commandLine);
  // The same exchange, with what a survey read made of its answer when the line was one.
  struct Exchanged {
    Answer answer;
    std::optional<SurveyRead> survey;
  };
  QCoro::Task<Exchanged> exchangeAndRead(QString commandLine);
  // The exchange as the console runs it: its answer is what the page shows and saves.
  QCoro::Task<> executeCLIAsync(QString commandLine);
  // Collects one answer into transferBuffer (handing a survey's bytes to `archive` as they come)
  // and gives it with how it ended; a port failure is thrown as PortError.
  QCoro::Task<Answer> waitAnswerAsync(ArchiveWriter* archive = nullptr);
  // Shows transferBuffer in the console, `password` (the running line's) masked.
  void displayAnswer(const std::string& password = {});
  // After an answer: bytes dropped after its marker are told, and an answer without its end
  // marker is a failure, told with its size and how it ended.
  void reportIncompleteAnswer(const Answer& answer);
  Q_INVOKABLE void onExecuteCLICommand(const QString& text);
  // Ends when no command runs: a read-back a write started on its own may still be on its way.
  QCoro::Task<> untilIdle();
  // Ends a running survey or file read as if the instrument had fallen silent: what arrived is
  // kept (and archived) as an incomplete transfer.
  Q_INVOKABLE void cancelCommand();
  QString progressText() const { return progressText_; }
  bool cancellable() const { return cancellable_; }

  // Survey read, files and export.
  // Decodes the buffer into the list, none of its sections marked new; a decoding that stopped
  // early leaves a console entry.
  void analyzeTransferBuffer();

  // The archive of raw transfers: every survey read is kept there before it is decoded. The
  // default folder follows XDG; an empty optional turns archiving off.
  void setArchiveFolder(std::optional<std::filesystem::path> folder);
  std::optional<std::filesystem::path> archiveFolder() const;
  // Why the last survey read could not be archived (a failure, shown until the next read); empty
  // when it was, or when archiving is off.
  QString archiveFailure() const { return archiveFailure_; }
  // The survey read: "getdata" through the exchange, archived and decoded into the section list.
  // Gives everything the read made; a read that never reached the instrument gives its answer
  // only.
  QCoro::Task<SurveyRead> readSurvey();
  // The window's read.
  Q_INVOKABLE void onReadData();
  // The survey read last from the instrument, as it was returned (null before any read reached
  // the instrument): "the survey just read" that a cave adds from memory (caveTransferOf).
  std::shared_ptr<const SurveyRead> latestRead() const { return latestRead_; }
  // The archive's file that holds that survey (empty when it was not archived, or before any
  // read).
  QString shownReadFile() const { return latestRead_ ? latestRead_->archivedFile : QString(); }
  QCoro::Task<> onSaveDMP();
  // Writes a complete file answer where the save dialog says.
  QCoro::Task<> saveFile(Answer answer);
  // What the save dialog of an export of the survey offers: its title, the survey's file name
  // with `extension`, and the filter of the format.
  SaveRequest surveySaveRequest(QString title, QString extension, QString filter) const;
  QCoro::Task<> onExportXLS();
  Q_INVOKABLE void saveDmpFromWindow();
  Q_INVOKABLE void exportXlsFromWindow();
  // The writes behind the dialogs; false (with a console entry naming the reason) on failure,
  // and when there is nothing to write (no answer, no section). Either way surveyMessage says
  // what was done.
  bool saveDmpTo(const QString& path);
  bool exportXlsTo(const QString& path);

  // Reopening a saved dump, and the cave-survey exports (Survex, Therion, CSV).
  QCoro::Task<> onOpenDMP();
  Q_INVOKABLE void openDmpFromWindow();
  // Decodes the dump as a read from the instrument would; false (with a console entry naming
  // the problem, the list and buffer unchanged) when the file cannot be read or is malformed.
  Q_INVOKABLE bool openDmpFrom(const QString& path);
  QCoro::Task<> onExportCaveFormat(CaveFormat format);
  Q_INVOKABLE void exportSurvexFromWindow() {
    startDetached(onExportCaveFormat(CaveFormat::Survex));
  }
  Q_INVOKABLE void exportTherionFromWindow() {
    startDetached(onExportCaveFormat(CaveFormat::Therion));
  }
  Q_INVOKABLE void exportCsvFromWindow() { startDetached(onExportCaveFormat(CaveFormat::Csv)); }
  Q_INVOKABLE void exportCompassFromWindow() {
    startDetached(onExportCaveFormat(CaveFormat::Compass));
  }
  bool exportCaveFormatTo(CaveFormat format, const QString& path);

  // Trip details every export carries: cave name, team, declination (degrees, east positive) and
  // the water level (metres above the survey's datum).
  // False, and nothing changed, when the declination or the water level is outside its range
  // (kDeclinationRange, kWaterLevelRange).
  Q_INVOKABLE bool setExportDetails(const QString& cave, const QString& team, double declination,
                                    double waterLevel);
  const ExportDetails& exportDetails() const { return exportDetails_; }
  QString exportCave() const { return QString::fromStdString(exportDetails_.cave); }
  QString exportTeam() const { return QString::fromStdString(exportDetails_.team); }
  double exportDeclination() const { return exportDetails_.declination; }
  double exportWaterLevel() const { return exportDetails_.waterLevel; }
  static QVariantList declinationRange() {
    return {kDeclinationRange.lowest, kDeclinationRange.highest};
  }
  static QVariantList waterLevelRange() {
    return {kWaterLevelRange.lowest, kWaterLevelRange.highest};
  }

  // Survex's cavern turns the sections into a .3d model; false (with console entries giving
  // cavern's own words, or how to install it) when it cannot.
  bool export3dTo(const QString& path);
  // Opens the sections in Survex's 3D viewer, aven, through a temporary .3d.
  Q_INVOKABLE void openInAven();

  // Runs a change of fields and schedules one notification of `groups` for the next turn of the
  // event loop.
  template <typename Change>
  void setState(unsigned groups, Change&& change) {
    change();
    scheduleRebuild(groups);
  }
  void scheduleRebuild(unsigned groups);

  // The one way failures leave the page: a console entry with the message, failureReported, and
  // the process-wide failure sink.
  void reportFailure(const Failure& failure);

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
  // The same sections as decoded, with what each is known by and its New mark.
  const std::vector<ReadSection>& shownSections() const { return shownSections_; }
  int sectionCount() const { return static_cast<int>(sectionList_.sections.size()); }
  bool scrollToEnd() const { return scrollToEnd_; }
  void setScrollToEnd(bool value) { scrollToEnd_ = value; }
  QString deviceName() const { return deviceName_; }
  // The instrument's settings, their own object (the Settings singleton in QML).
  InstrumentSettings& settings() { return *settings_; }
  const InstrumentSettings& settings() const { return *settings_; }
  bool commandRunning() const { return commandRunning_; }
  bool canSend() const { return korbiDetected_ && !commandRunning_; }
  QString surveyMessage() const { return surveyMessage_; }
  bool surveyMessageFailed() const { return surveyMessageFailed_; }
  QString surveyFileName() const;

  // Number of rebuilds so far (tests and benchmarks count them).
  int rebuildCount() const { return turns_.turns(); }
  QString incompleteTransfer() const { return incompleteTransfer_; }
  // Ports besides the one in use that also report the instrument's product string.
  QStringList otherInstrumentPorts() const { return otherInstrumentPorts_; }

 signals:
  void linkChanged();
  void consoleChanged();
  void surveyChanged();
  // After the groups of one turn have notified: one rebuild of whatever changed.
  void stateChanged();
  // Each console entry as it is appended (the command line prints them).
  void consoleEntryAppended(const QString& entry);
  // The section list: one section appended at `index`, as the decoder made it, or the list
  // emptied. The window's cards follow these; a headless run builds none.
  void sectionAppended(int index, const korbi::ReadSection& section);
  void sectionsCleared();
  // Bytes of the current answer collected so far.
  void answerProgress(qint64 bytes);
  // Every command has ended (the busy mark was cleared).
  void commandFinished();
  // A survey or file read ended by SIGINT, SIGTERM or SIGHUP (as Cancel ends it, what arrived
  // archived) has finished: the program is to end with status 128 + `signal`.
  void interruptedBySignal(int signal);
  // A failure was reported (the command line turns it into its status).
  void failureReported(const korbi::Failure& failure);

 private:
  void appendConsole(const QString& entry);
  void appendConsoleNow(const QString& entry);
  void clearSections();
  // Says what an action on the survey did (surveyMessage).
  void tell(const QString& message, bool failed = false);
  // Says that a write could not be made: the failure, and the same words as surveyMessage.
  void tellFailure(const Failure& failure);
  // Waits up to `timeoutMs` for bytes on a worker thread, so the event loop runs meanwhile;
  // gives how many are waiting.
  QCoro::Task<std::int64_t> waitReadableOnWorker(int timeoutMs);
  // Whether survey reads are archived, and where (throws FileError when the default folder has
  // no home).
  bool archiveOn() const;
  std::filesystem::path archiveTarget() const;
  // A survey read is archived while it arrives (when the archive is on): the writer it goes to,
  // or none when the archive is off or the writer could not start.
  std::unique_ptr<ArchiveWriter> startArchiving();
  SurveyRead finishSurveyRead(const Answer& answer, std::unique_ptr<ArchiveWriter> writer);
  // Keeps the buffer in the archive unless it is off, and fills in where (or why it could not,
  // a failure told and shown until the next read) in `read`. Gives the sections of the
  // instrument's previous complete transfer: those that are not new.
  std::vector<std::string> archiveTransferBuffer(ArchiveWriter* writer, bool complete,
                                                 SurveyRead& read);
  // Decodes the buffer; `previousBlocks`: the sections that are not new, by their blocks'
  // hashes. Gives how the decoding ended; `decoded` gets the sections. When `shown`, they
  // become the survey shown, each announced; otherwise the survey shown stays as it was.
  DecodeReport analyzeTransferBuffer(std::span<const std::string> previousBlocks,
                                     std::vector<ReadSection>& decoded, bool shown = true);
  void showProgress(const char* what, std::size_t bytes);
  QString korbiAddress_;
  QString requestedPort_;  // the port given at initialisation, "" to search
  QFileSystemWatcher portWatch_;
  bool retryScheduled_ = false;
  std::unique_ptr<PortHandle> korbiPort_;
  bool korbiDetected_ = false;
  QStringList cliOutput_{QString()};
  std::vector<std::uint8_t> transferBuffer_;
  // The bytes of the survey shown, which a cut read gives back to transferBuffer.
  std::vector<std::uint8_t> shownTransfer_;
  SectionList sectionList_;
  std::vector<ReadSection> shownSections_;  // the same sections, with their blocks and marks
  bool scrollToEnd_ = false;
  QString deviceName_;
  class Line;
  friend class Line;
  std::unique_ptr<Line> line_;    // the settings' way to the instrument
  InstrumentSettings* settings_;  // a child of the page
  bool commandRunning_ = false;
  QString incompleteTransfer_;
  QString korbiSerialNumber_;
  QStringList otherInstrumentPorts_;
  ExportDetails exportDetails_;
  bool archiveDefault_ = true;
  std::optional<std::filesystem::path> archiveFolder_;
  QString archiveFailure_;
  QString surveyMessage_;
  bool surveyMessageFailed_ = false;
  std::shared_ptr<const SurveyRead> latestRead_;
  QFuture<void> portWait_;  // a wait for bytes under way on a worker
  QString progressText_;
  bool cancellable_ = false;
  bool cancelRequested_ = false;

  SaveFileDialog* saveDialog_ = nullptr;
  OpenFileDialog* openDialog_ = nullptr;
  Clock clock_ = &LocalDateTime::now;
  TurnNotifier turns_;
};

}  // namespace korbi

Q_DECLARE_METATYPE(korbi::Failure)
