// Command execution: one command line out, the instrument's answer in, dispatched by its first
// word.
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <optional>
#include <cerrno>
#include <csignal>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "answercollector.h"
#include "interrupts.h"
#include "myhomepagestate.h"
#include "protocol.h"

namespace korbi {
namespace {

// While bytes keep coming, the event loop still runs at least this often.
constexpr qint64 kYieldIntervalMs = 10;
// The window's own thread waits for bytes this long at most; the rest of a poll interval is
// waited on a worker.
constexpr int kQuickWaitMs = 1;

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

Failure portFailure(const PortError& error) {
  return {Failure::Kind::Port,
          QStringLiteral("Port error: %1 (code %2)")
              .arg(QString::fromStdString(error.message()))
              .arg(error.errorCode()),
          error.errorCode()};
}

}  // namespace

QCoro::Task<> MyHomePageState::executeCLIAsync(QString commandLine) {
  // One command at a time: a second one would mix its bytes into the running one's answer.
  if (commandRunning_) {
    appendConsole(QStringLiteral("A command is running; \"%1\" was not sent.")
                      .arg(QString::fromStdString(echoText(trimWhiteSpace(commandLine.toStdString())))));
    co_return;
  }
  setState(LinkGroup, [&] { commandRunning_ = true; });

  const bool opened = korbiPort_ && korbiPort_->open();
  if (korbiPort_) korbiPort_->flush();
  if (!opened) {
    setState(LinkGroup, [&] {
      commandRunning_ = false;
      korbiDetected_ = false;
    });
    reportFailure({Failure::Kind::Port, QStringLiteral("Error Opening Port"), 0});
    if (korbiPort_ && korbiPort_->openError()) {
      const PortError& why = *korbiPort_->openError();
      QString detail = QStringLiteral("Cannot open %1: %2 (code %3)")
                           .arg(korbiAddress_, QString::fromStdString(why.message()))
                           .arg(why.errorCode());
      // A port the user may not open is the common case on a fresh desktop; say what fixes it.
      if (why.errorCode() == EACCES || why.errorCode() == EPERM) {
        detail += QStringLiteral(". Install the korbi-link package's udev rule (it gives the "
                                 "logged-in user the instrument's port), or join the dialout "
                                 "group (sudo adduser $USER dialout) and log in again.");
      }
      reportFailure({Failure::Kind::Port, detail, why.errorCode()});
    }
    emit commandFinished();
    co_return;
  }

  const std::string line = trimWhiteSpace(commandLine.toStdString());
  const std::vector<std::uint8_t> bytes = commandLineBytes(line);
  const QString echo = QString::fromStdString(echoText(line));
  // The instrument may repeat the line in its answer; the password stays masked there too.
  answerPassword_ = wifiPasswordOf(line);
  const std::string word = firstWord(line);
  const bool longRead = word == "getdata" || word == "readfile";
  try {
    const std::int64_t written = korbiPort_->write(bytes, kWriteTimeoutMs);
    if (written == static_cast<std::int64_t>(bytes.size())) {
      appendConsole(echo);
    } else {
      reportFailure({Failure::Kind::Port, QStringLiteral("Error ") + echo, 0});
    }

    cancelRequested_ = false;
    cancelled_ = false;
    if (longRead) {
      setState(LinkGroup, [&] {
        cancellable_ = true;
        progressText_ = word == "getdata" ? QStringLiteral("Reading survey...")
                                          : QStringLiteral("Reading file...");
      });
    }
    if (word == "getdata") {
      // The list shows empty from the next rebuild; the decoder refills it.
      clearSections();
      setState(SurveyGroup, [&] {
        incompleteTransfer_.clear();
        archiveFailure_.clear();
      });
      startArchiving();
      // A signal ends the read as Cancel does; the transfer is archived before the program ends.
      const ReadInterrupts interrupts;
      std::optional<PortError> portError;
      try {
        co_await waitAnswerAsync();
      } catch (const PortError& error) {
        portError = error;
      }
      if (portError) {
        // What arrived before the port failed is still shown, marked incomplete.
        setState(LinkGroup, [&] { korbiDetected_ = false; });
        reportFailure(portFailure(*portError));
        finishSurveyRead(true);
      } else {
        finishSurveyRead();
      }
      scrollToEnd_ = true;
    } else if (word == "syncdatetime") {
      // One reading of the clock gives both the record and the console's text.
      const LocalDateTime instant = clock_();
      const std::array<std::uint8_t, 5> record = clockRecord(instant);
      const std::int64_t sent = korbiPort_->write(record);
      if (sent == static_cast<std::int64_t>(record.size())) {
        appendConsole(QStringLiteral("DateTime") + QString::fromStdString(instant.isoDateTimeMicro()) +
                      QStringLiteral("\n"));
      } else {
        reportFailure({Failure::Kind::Port, QStringLiteral("Error in DateTime\n"), 0});
      }
      scrollToEnd_ = true;
    } else if (word == "readfile") {
      {
        const ReadInterrupts interrupts;
        co_await waitAnswerAsync();
        reportIncompleteAnswer();
      }
      if (interruptingSignal() == 0) co_await saveFile();
    } else {
      co_await waitAnswerAsync();
      if (!transferBuffer_.empty()) displayAnswer();
      reportIncompleteAnswer();
      scrollToEnd_ = true;
    }
  } catch (const PortError& error) {
    // The instrument is gone or the port is unusable: no further command can reach it.
    setState(LinkGroup, [&] { korbiDetected_ = false; });
    reportFailure(portFailure(error));
    scrollToEnd_ = true;
  } catch (const SerialLibraryError& error) {
    reportFailure({Failure::Kind::SerialLibrary,
                   QStringLiteral("Port error: ") + QString::fromStdString(error.what()), 0});
    scrollToEnd_ = true;
  }
  korbiPort_->close();
  // A read that ended on an unforeseen error leaves no temporary file behind.
  archiveWriter_.reset();
  setState(LinkGroup | ConsoleGroup, [&] {
    commandRunning_ = false;
    cancellable_ = false;
    progressText_.clear();
  });
  emit commandFinished();
  if (const int signal = interruptingSignal(); signal != 0 && longRead)
    emit interruptedBySignal(signal);
}

QCoro::Task<> MyHomePageState::waitAnswerAsync() {
  AnswerCollector collector(transferBuffer_);
  ++answerCount_;
  lastAnswerComplete_ = false;
  droppedAfterMarker_ = 0;
  emit answerProgress(0);
  QElapsedTimer elapsed;
  elapsed.start();
  qint64 shownAt = -1000;
  const QString label = progressText_;  // "Reading survey...", for a long read
  std::size_t archived = 0;  // bytes handed to the archive writer
  qint64 yieldedAt = 0;
  std::int64_t waiting = -1;  // what the last wait found waiting; -1: not known, ask the port
  while (true) {
    const int signal = cancellable_ ? interruptingSignal() : 0;
    if (cancelRequested_ || signal != 0) {
      cancelRequested_ = false;
      cancelled_ = true;
      appendConsole(signal != 0 ? QStringLiteral("Interrupted by %1: %2 bytes received.")
                                      .arg(QLatin1String(signalName(signal)))
                                      .arg(transferBuffer_.size())
                                : QStringLiteral("Cancelled: %1 bytes received.")
                                      .arg(transferBuffer_.size()));
      co_return;
    }
    if (waiting < 0) waiting = korbiPort_->bytesWaiting();
    if (waiting > 0) {
      const std::vector<std::uint8_t> chunk = korbiPort_->read(static_cast<std::size_t>(waiting));
      waiting = -1;
      if (!chunk.empty()) {
        const AnswerCollector::State state = collector.addChunk(chunk);
        if (archiveWriter_ && state == AnswerCollector::State::Collecting) {
          // The last bytes may be the start of an end marker, which the transfer will not hold:
          // they go to the archive with the rest when the read ends.
          const std::size_t settled =
              transferBuffer_.size() - std::min(transferBuffer_.size(), kEndMarker.size() - 1);
          if (settled > archived) {
            const std::span<const std::uint8_t> received(transferBuffer_);
            archiveWriter_->add(received.subspan(archived, settled - archived));
            archived = settled;
          }
        }
        emit answerProgress(static_cast<qint64>(transferBuffer_.size()));
        // The progress line changes a few times a second, not at every chunk.
        if (cancellable_ && elapsed.elapsed() - shownAt >= 200) {
          shownAt = elapsed.elapsed();
          const double seconds = std::max<qint64>(elapsed.elapsed(), 1) / 1000.0;
          const double kilobytes = transferBuffer_.size() / 1024.0;
          setState(LinkGroup, [&] {
            progressText_ = QStringLiteral("%1 %2 KB, %3 KB/s")
                                .arg(label)
                                .arg(kilobytes, 0, 'f', 0)
                                .arg(kilobytes / seconds, 0, 'f', 0);
          });
        }
        if (state == AnswerCollector::State::MarkerFound) {
          lastAnswerComplete_ = true;
          droppedAfterMarker_ = collector.droppedAfterMarker();
          co_return;
        }
        continue;
      }
      // A port that announces bytes but yields none is treated like a silent poll, so it
      // cannot keep this loop spinning without ever waiting.
      co_await QCoro::sleepFor(std::chrono::milliseconds(kPollIntervalMs));
    } else {
      // The wait ends as soon as bytes are ready, or after one poll interval. Bytes on a busy
      // line come within a millisecond, which is waited for here; a longer wait runs on a
      // worker while the event loop goes on. While bytes keep coming the event loop still runs
      // every few milliseconds: often enough for the window, seldom enough for a fast line.
      waiting = korbiPort_->waitReadable(kQuickWaitMs);
      if (waiting == 0) {
        const std::int64_t arrived =
            co_await waitReadableOnWorker(kPollIntervalMs - kQuickWaitMs);
        waiting = arrived;
        yieldedAt = elapsed.elapsed();
      } else if (elapsed.elapsed() - yieldedAt >= kYieldIntervalMs) {
        yieldedAt = elapsed.elapsed();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      }
      if (waiting > 0) continue;
      waiting = -1;
    }
    if (collector.addEmptyPoll() == AnswerCollector::State::Silent) co_return;
  }
}

QCoro::Task<std::int64_t> MyHomePageState::waitReadableOnWorker(int timeoutMs) {
  struct Outcome {
    std::int64_t waiting = 0;
    std::optional<PortError> error;
  };
  const auto outcome = std::make_shared<Outcome>();
  PortHandle* port = korbiPort_.get();
  portWait_ = QtConcurrent::run([port, timeoutMs, outcome] {
    try {
      outcome->waiting = port->waitReadable(timeoutMs);
    } catch (const PortError& error) {
      outcome->error = error;
    } catch (const std::exception& error) {
      // Nothing may escape a worker; the command ends as on any port failure.
      outcome->error = PortError(error.what(), EIO);
    }
  });
  co_await portWait_;
  if (outcome->error) throw *outcome->error;
  co_return outcome->waiting;
}

void MyHomePageState::reportIncompleteAnswer(bool portFailed) {
  if (droppedAfterMarker_ > 0) {
    appendConsole(QStringLiteral("%1 bytes after the end marker were dropped.").arg(droppedAfterMarker_));
  }
  if (lastAnswerComplete_) return;
  reportFailure({Failure::Kind::Port,
                 portFailed ? QStringLiteral("Incomplete answer: %1 bytes received before the port "
                                             "failed.")
                                  .arg(transferBuffer_.size())
                 : cancelled_ ? QStringLiteral("Incomplete answer: %1 bytes received before the "
                                               "read was cancelled.")
                                    .arg(transferBuffer_.size())
                              : QStringLiteral("Incomplete answer: %1 bytes received, no end marker "
                                               "before the instrument fell silent.")
                                    .arg(transferBuffer_.size()),
                 0});
}

void MyHomePageState::displayAnswer() {
  // An answer that is not valid UTF-8 is still shown, with replacement characters.
  std::string text;
  decodeUtf8(transferBuffer_, text, true);
  appendConsole(QString::fromStdString(maskedAnswer(text, answerPassword_)));
}

void MyHomePageState::cancelCommand() {
  if (commandRunning_ && cancellable_) cancelRequested_ = true;
}

void MyHomePageState::onExecuteCLICommand(const QString& text) {
  startDetached(executeCLIAsync(text));
}

}  // namespace korbi
