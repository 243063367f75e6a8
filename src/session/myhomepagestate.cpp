#include "session/myhomepagestate.h"

#include <QMetaObject>
#include <QTimer>

#include "geometry/exportsurvey.h"
#include "session/chosenpath.h"
#include "session/settingstable.h"

namespace korbi {

// The settings reach the instrument through the page's exchange and tell their changes in its
// turn of notifications.
class MyHomePageState::Line final : public InstrumentLine {
 public:
  explicit Line(MyHomePageState& page) : page_(page) {}
  QCoro::Task<Answer> exchange(QString commandLine) override {
    return page_.exchange(std::move(commandLine));
  }
  QCoro::Task<> executeCLIAsync(QString commandLine) override {
    return page_.executeCLIAsync(std::move(commandLine));
  }
  bool instrumentPresent() const override { return page_.korbiDetected_; }
  void appendConsole(const QString& entry) override { page_.appendConsole(entry); }
  void scheduleNotify(bool locks) override {
    page_.scheduleRebuild(locks ? LocksGroup : SettingsGroup);
  }

 private:
  MyHomePageState& page_;
};

MyHomePageState::MyHomePageState(QObject* parent)
    : QObject(parent),
      line_(std::make_unique<Line>(*this)),
      settings_(new InstrumentSettings(*line_, this)),
      turns_(this, [this](unsigned groups) {
        if (groups & LinkGroup) emit linkChanged();
        if (groups & ConsoleGroup) emit consoleChanged();
        if (groups & SurveyGroup) emit surveyChanged();
        if (groups & SettingsGroup) emit settings_->settingsChanged();
        if (groups & LocksGroup) emit settings_->locksChanged();
        emit stateChanged();
      }) {}

MyHomePageState::~MyHomePageState() {
  // A worker may still be waiting on the port (for at most one poll interval).
  portWait_.waitForFinished();
}

void MyHomePageState::scheduleRebuild(unsigned groups) { turns_.mark(groups); }

void MyHomePageState::appendConsoleNow(const QString& entry) {
  cliOutput_.append(entry);
  emit consoleEntryAppended(entry);
}

void MyHomePageState::appendConsole(const QString& entry) {
  setState(ConsoleGroup, [&] { appendConsoleNow(entry); });
}

void MyHomePageState::reportFailure(const Failure& failure) {
  appendConsole(failure.message);
  emit failureReported(failure);
  reportToFailureSink(failure);
}

void MyHomePageState::tell(const QString& message, bool failed) {
  setState(SurveyGroup, [&] {
    surveyMessage_ = message.trimmed();
    surveyMessageFailed_ = failed;
  });
}

void MyHomePageState::tellFailure(const Failure& failure) {
  reportFailure(failure);
  tell(failure.message, true);
}

QString MyHomePageState::surveyFileName() const {
  if (const QString cave = fileNameOf(QString::fromStdString(exportDetails_.cave)); !cave.isEmpty())
    return cave;
  if (sectionList_.sections.empty()) return QStringLiteral("survey");
  const std::vector<std::string> names = surveyNamesFor(sectionList_);
  const QString first = QString::fromStdString(names.front());
  return names.size() == 1 ? first
                           : first + QLatin1Char('-') + QString::fromStdString(names.back());
}

SaveRequest MyHomePageState::surveySaveRequest(QString title, QString extension,
                                               QString filter) const {
  return SaveRequest{std::move(title), surveyFileName() + extension, extension, {filter}};
}

void MyHomePageState::clearSections() {
  setState(SurveyGroup, [&] {
    sectionList_.sections.clear();
    shownSections_.clear();
  });
  emit sectionsCleared();
}

QString MyHomePageState::korbiSerialNumber() const { return korbiSerialNumber_; }

QString MyHomePageState::getKorbiAddress() {
  QStringList found;
  for (const std::string& name : listPortNames()) {
    // A handle made only to read the product string is released right after the comparison;
    // a port that cannot even be described is simply not the instrument.
    std::optional<std::string> product;
    try {
      const PortHandle candidate(name);
      product = candidate.usbProduct();
    } catch (const PortError&) {
      continue;
    }
    if (product && *product == kInstrumentProduct) found.append(QString::fromStdString(name));
  }
  // The first one found is used; the others are kept so the user can be told of them.
  otherInstrumentPorts_ = found.mid(1);
  return found.value(0);
}

void MyHomePageState::retryInstrument() {
  if (korbiDetected_ || commandRunning_) return;
  initKorbiPort(requestedPort_);
}

void MyHomePageState::watchPorts(const QString& folder) {
  if (!portWatch_.directories().isEmpty()) portWatch_.removePaths(portWatch_.directories());
  portWatch_.addPath(folder);
  QObject::disconnect(&portWatch_, nullptr, this, nullptr);
  connect(&portWatch_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (korbiDetected_ || retryScheduled_) return;
    retryScheduled_ = true;
    // udev gives a new port its owner and mode a moment after it appears.
    QTimer::singleShot(500, this, [this] {
      retryScheduled_ = false;
      retryInstrument();
    });
  });
}

void MyHomePageState::initKorbiPort(const QString& portName, bool askName) {
  std::optional<Failure> failure;
  requestedPort_ = portName;
  setState(LinkGroup, [&] {
    try {
      korbiAddress_ = portName.isEmpty() ? getKorbiAddress() : portName;
      if (korbiAddress_.isEmpty()) {
        korbiDetected_ = false;
        korbiSerialNumber_.clear();
        return;
      }
      korbiPort_ = std::make_unique<PortHandle>(korbiAddress_.toStdString());
      korbiDetected_ = true;
      // Asked once: the window shows it at every rebuild, even while a worker waits on the port.
      try {
        korbiSerialNumber_ =
            QString::fromStdString(korbiPort_->usbSerial().value_or(std::string()));
      } catch (const std::exception&) {
        korbiSerialNumber_.clear();
      }
    } catch (const std::exception& error) {
      // The page stays usable and shows that no instrument was found; say why.
      korbiAddress_.clear();
      korbiSerialNumber_.clear();
      korbiPort_.reset();
      korbiDetected_ = false;
      const auto* portError = dynamic_cast<const PortError*>(&error);
      failure = Failure{
          portError ? Failure::Kind::Port : Failure::Kind::SerialLibrary,
          (portName.isEmpty() ? QStringLiteral("Cannot search the serial ports: ")
                              : QStringLiteral("Cannot use the serial port %1: ").arg(portName)) +
              QString::fromStdString(error.what()),
          portError ? portError->errorCode() : 0};
    }
  });
  if (failure) reportFailure(*failure);
  if (korbiDetected_ && askName) startDetached(getCurrentName());
}

QCoro::Task<> MyHomePageState::getCurrentName() {
  const Answer answer = co_await exchange(QStringLiteral("getname"));
  std::string text;
  if (answer.complete() && decodeUtf8(answer.bytes, text, false)) {
    setState(LinkGroup, [&] { deviceName_ = QString::fromStdString(trimWhiteSpace(text)); });
  }
}

}  // namespace korbi
