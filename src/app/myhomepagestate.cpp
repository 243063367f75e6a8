/*
 * Holds the page's basic machinery: finding the instrument's port, adding console entries and
 * telling the window about changes. Field changes go through setState, which queues a single
 * stateChanged however many changes occur in that turn, whereas console and failure signals are
 * emitted at once. initKorbiPort must have made a port handle before commands can reach the
 * instrument.
 */
#include "myhomepagestate.h"

#include <QMetaObject>
#include <cstdio>

#include "sectioncardmodel.h"

namespace korbi {
namespace {

constexpr const char* kInstrumentProduct = "Nano RP2040 Connect";

}  // namespace

MyHomePageState::MyHomePageState(QObject* parent)
    : QObject(parent), sectionCards_(std::make_unique<SectionCardModel>()) {}

// Defined here because the header only declares SectionCardModel, and unique_ptr needs the
// complete type to delete it.
MyHomePageState::~MyHomePageState() = default;

QObject* MyHomePageState::sectionCardsObject() const { return sectionCards_.get(); }

void MyHomePageState::scheduleRebuild() {
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal, so a slot that changes state can queue another rebuild. Three
        // setState calls in one turn raise rebuildCount_ by one.
        rebuildScheduled_ = false;
        ++rebuildCount_;
        emit stateChanged();
      },
      Qt::QueuedConnection);
}

// Schedules no rebuild itself, so it is meant for use inside a setState change.
void MyHomePageState::appendConsoleNow(const QString& entry) {
  cliOutput_.append(entry);
  emit consoleEntryAppended(entry);
}

void MyHomePageState::appendConsole(const QString& entry) {
  setState([&] { appendConsoleNow(entry); });
}

void MyHomePageState::appendFailure(const QString& entry) {
  appendConsole(entry);
  emit failureReported(entry);
}

QString MyHomePageState::korbiSerialNumber() const {
  if (!korbiPort_) return {};
  try {
    return QString::fromStdString(korbiPort_->usbSerial().value_or(std::string()));
  } catch (const std::exception&) {
    return {};
  }
}

QString MyHomePageState::getKorbiAddress() {
  for (const std::string& name : listPortNames()) {
    // A handle made only to read the product string is released right after the comparison;
    // a port that cannot even be described is simply not the instrument.
    std::optional<std::string> product;
    try {
      const PortHandle candidate(name);
      product = candidate.usbProduct();
    } catch (const PortError&) {
      // Skips only this port; a failure to list the ports leaves the method and is caught in
      // initKorbiPort. The first matching port wins.
      continue;
    }
    if (product && *product == kInstrumentProduct) return QString::fromStdString(name);
  }
  return {};
}

void MyHomePageState::initKorbiPort(const QString& portName, bool askName) {
  bool startNameQuery = false;
  setState([&] {
    try {
      korbiAddress_ = portName.isEmpty() ? getKorbiAddress() : portName;
      if (korbiAddress_.isEmpty()) {
        korbiDetected_ = false;
        // Leaves only the lambda; setState still schedules the rebuild.
        return;
      }
      korbiPort_ = std::make_unique<PortHandle>(korbiAddress_.toStdString());
      korbiDetected_ = true;
      startNameQuery = true;
    } catch (const std::exception& error) {
      // The page stays usable and shows that no instrument was found; say why.
      korbiAddress_.clear();
      korbiPort_.reset();
      korbiDetected_ = false;
      const QString message =
          (portName.isEmpty() ? QStringLiteral("Cannot search the serial ports: ")
                              : QStringLiteral("Cannot use the serial port %1: ").arg(portName)) +
          QString::fromStdString(error.what());
      std::fprintf(stderr, "korbi-link: %s\n", message.toLocal8Bit().constData());
      // failureReported is not emitted here, so headless callers must check korbiDetected().
      appendConsoleNow(message);
    }
  });
  // Started after setState has returned, because the query changes state itself.
  if (startNameQuery && askName) startDetached(getCurrentName());
}

QCoro::Task<> MyHomePageState::getCurrentName() {
  co_await executeCLIAsync(QStringLiteral("getname"));
  std::string text;
  // Strict decoding: an answer that is not valid UTF-8 leaves the previous name in place.
  if (decodeUtf8(transferBuffer_, text, false)) {
    deviceName_ = QString::fromStdString(trimWhiteSpace(text));
  }
}

void MyHomePageState::startDetached(QCoro::Task<>&& task) {
  // A QCoro task runs on its own once started; dropping the handle lets it finish by itself.
  QCoro::Task<> detached = std::move(task);
}

}  // namespace korbi
