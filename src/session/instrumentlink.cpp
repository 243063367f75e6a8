// Command execution: one command line out, the instrument's answer in, dispatched by its first
// word.
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

#include "base/interrupts.h"
#include "link/answercollector.h"
#include "link/commanduse.h"
#include "link/protocol.h"
#include "session/myhomepagestate.h"

namespace korbi {
namespace {

// While bytes keep coming, the event loop still runs at least this often.
constexpr qint64 kYieldIntervalMs = 10;
// The window's own thread waits for bytes this long at most; the rest of a poll interval is
// waited on a worker.
constexpr int kQuickWaitMs = 1;

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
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
  co_await exchange(std::move(commandLine));
}

QCoro::Task<Answer> MyHomePageState::exchange(QString commandLine) {
  Exchanged done = co_await exchangeAndRead(std::move(commandLine));
  co_return std::move(done.answer);
}

QCoro::Task<MyHomePageState::Exchanged> MyHomePageState::exchangeAndRead(QString commandLine) {
  const std::string line = trimWhiteSpace(commandLine.toStdString());
  // One command at a time: a second one would mix its bytes into the running one's answer.
  if (commandRunning_) {
    appendConsole(QStringLiteral("A command is running; \"%1\" was not sent.")
                      .arg(QString::fromStdString(echoText(line))));
    co_return Exchanged{};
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
        detail += QStringLiteral(
            ". Install the korbi-link package's udev rule (it gives the "
            "logged-in user the instrument's port), or join the dialout "
            "group (sudo adduser $USER dialout) and log in again.");
      }
      reportFailure({Failure::Kind::Port, detail, why.errorCode()});
    }
    emit commandFinished();
    co_return Exchanged{};
  }

  const std::vector<std::uint8_t> bytes = commandLineBytes(line);
  const QString echo = QString::fromStdString(echoText(line));
  // The instrument may repeat the line in its answer; the password stays masked there too.
  const std::string password = wifiPasswordOf(line);
  const CommandUse& use = commandUseOf(line);
  Answer answer;
  answer.end = Answer::End::PortFailure;  // until the answer ends otherwise
  std::optional<SurveyRead> survey;
  try {
    const std::int64_t written = korbiPort_->write(bytes, kWriteTimeoutMs);
    if (written == static_cast<std::int64_t>(bytes.size())) {
      appendConsole(echo);
    } else {
      reportFailure({Failure::Kind::Port, QStringLiteral("Error ") + echo, 0});
    }

    cancelRequested_ = false;
    if (use.longRead) {
      setState(LinkGroup, [&] {
        cancellable_ = true;
        progressText_ = QString::fromUtf8(use.progressLabel.data(),
                                          static_cast<qsizetype>(use.progressLabel.size()));
      });
    }
    switch (use.answer) {
      case AnswerUse::Survey: {
        // The survey on show stays until the read has ended: a cut read leaves it there. What
        // the last action did is no longer the news; the progress bar is.
        setState(SurveyGroup, [&] {
          incompleteTransfer_.clear();
          archiveFailure_.clear();
          surveyMessage_.clear();
          surveyMessageFailed_ = false;
        });
        std::unique_ptr<ArchiveWriter> writer = startArchiving();
        // A signal ends the read as Cancel does; the transfer is archived before the program ends.
        const ReadInterrupts interrupts;
        std::optional<PortError> portError;
        try {
          answer = co_await waitAnswerAsync(writer.get());
        } catch (const PortError& error) {
          portError = error;
        }
        if (portError) {
          // What arrived before the port failed is still shown, marked incomplete.
          answer = {transferBuffer_, Answer::End::PortFailure, 0};
          setState(LinkGroup, [&] { korbiDetected_ = false; });
          reportFailure(portFailure(*portError));
        }
        survey = finishSurveyRead(answer, std::move(writer));
        scrollToEnd_ = true;
        break;
      }
      case AnswerUse::ClockRecord: {
        // One reading of the clock gives both the record and the console's text.
        const LocalDateTime instant = clock_();
        const std::array<std::uint8_t, 5> record = clockRecord(instant);
        const std::int64_t sent = korbiPort_->write(record);
        // No answer is read: the last answer stays the page's, and the exchange is complete
        // once the record is out.
        if (sent == static_cast<std::int64_t>(record.size())) {
          appendConsole(QStringLiteral("DateTime") +
                        QString::fromStdString(instant.isoDateTimeMicro()) + QStringLiteral("\n"));
          answer.end = Answer::End::Marker;
        } else {
          reportFailure({Failure::Kind::Port, QStringLiteral("Error in DateTime\n"), 0});
        }
        scrollToEnd_ = true;
        break;
      }
      case AnswerUse::File: {
        {
          const ReadInterrupts interrupts;
          answer = co_await waitAnswerAsync();
          reportIncompleteAnswer(answer);
        }
        if (interruptingSignal() == 0) co_await saveFile(answer);
        break;
      }
      case AnswerUse::Text: {
        answer = co_await waitAnswerAsync();
        if (!answer.bytes.empty()) displayAnswer(password);
        reportIncompleteAnswer(answer);
        scrollToEnd_ = true;
        break;
      }
    }
  } catch (const PortError& error) {
    // The instrument is gone or the port is unusable: no further command can reach it.
    answer.end = Answer::End::PortFailure;
    setState(LinkGroup, [&] { korbiDetected_ = false; });
    reportFailure(portFailure(error));
    scrollToEnd_ = true;
  } catch (const SerialLibraryError& error) {
    answer.end = Answer::End::PortFailure;
    reportFailure({Failure::Kind::SerialLibrary,
                   QStringLiteral("Port error: ") + QString::fromStdString(error.what()), 0});
    scrollToEnd_ = true;
  }
  korbiPort_->close();
  setState(LinkGroup | ConsoleGroup, [&] {
    commandRunning_ = false;
    cancellable_ = false;
    progressText_.clear();
  });
  emit commandFinished();
  if (const int signal = interruptingSignal(); signal != 0 && use.longRead)
    emit interruptedBySignal(signal);
  co_return Exchanged{std::move(answer), std::move(survey)};
}

QCoro::Task<Answer> MyHomePageState::waitAnswerAsync(ArchiveWriter* archive) {
  transferBuffer_.clear();
  AnswerCollector collector(transferBuffer_);
  emit answerProgress(0);
  QElapsedTimer elapsed;
  elapsed.start();
  qint64 shownAt = -1000;
  const QString label = progressText_;  // "Reading survey...", for a long read
  std::size_t archived = 0;             // bytes handed to the archive writer
  qint64 yieldedAt = 0;
  std::int64_t waiting = -1;  // what the last wait found waiting; -1: not known, ask the port
  const auto ended = [&](Answer::End end) {
    return Answer{transferBuffer_, end, collector.droppedAfterMarker()};
  };
  while (true) {
    const int signal = cancellable_ ? interruptingSignal() : 0;
    if (cancelRequested_ || signal != 0) {
      cancelRequested_ = false;
      appendConsole(
          signal != 0
              ? QStringLiteral("Interrupted by %1: %2 bytes received.")
                    .arg(QLatin1String(signalName(signal)))
                    .arg(transferBuffer_.size())
              : QStringLiteral("Cancelled: %1 bytes received.").arg(transferBuffer_.size()));
      co_return ended(Answer::End::Cancelled);
    }
    if (waiting < 0) waiting = korbiPort_->bytesWaiting();
    if (waiting > 0) {
      const std::vector<std::uint8_t> chunk = korbiPort_->read(static_cast<std::size_t>(waiting));
      waiting = -1;
      if (!chunk.empty()) {
        const AnswerCollector::State state = collector.addChunk(chunk);
        if (archive && state == AnswerCollector::State::Collecting) {
          // The last bytes may be the start of an end marker, which the transfer will not hold:
          // they go to the archive with the rest when the read ends.
          const std::size_t settled =
              transferBuffer_.size() - std::min(transferBuffer_.size(), kEndMarker.size() - 1);
          if (settled > archived) {
            const std::span<const std::uint8_t> received(transferBuffer_);
            archive->add(received.subspan(archived, settled - archived));
            archived = settled;
          }
        }
        emit answerProgress(static_cast<qint64>(transferBuffer_.size()));
        // The progress line changes a few times a second, not at every chunk.
        if (cancellable_ && elapsed.elapsed() - shownAt >= 200) {
          shownAt = elapsed.elapsed();
          const double seconds = std::max<qint64>(elapsed.elapsed(), 1) / 1000.0;
          const double bytes = static_cast<double>(transferBuffer_.size());
          setState(LinkGroup, [&] {
            progressText_ = QStringLiteral("%1 %2, %3/s")
                                .arg(label, amountText(bytes), amountText(bytes / seconds));
          });
        }
        if (state == AnswerCollector::State::MarkerFound) co_return ended(Answer::End::Marker);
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
        const std::int64_t arrived = co_await waitReadableOnWorker(kPollIntervalMs - kQuickWaitMs);
        waiting = arrived;
        yieldedAt = elapsed.elapsed();
      } else if (elapsed.elapsed() - yieldedAt >= kYieldIntervalMs) {
        yieldedAt = elapsed.elapsed();
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
      }
      if (waiting > 0) continue;
      waiting = -1;
    }
    if (collector.addEmptyPoll() == AnswerCollector::State::Silent)
      co_return ended(Answer::End::Silence);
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

void MyHomePageState::reportIncompleteAnswer(const Answer& answer) {
  if (answer.droppedAfterMarker > 0) {
    appendConsole(QStringLiteral("%1 bytes after the end marker were dropped.")
                      .arg(answer.droppedAfterMarker));
  }
  QString ending;
  switch (answer.end) {
    case Answer::End::Marker:
    case Answer::End::NotSent:
      return;
    case Answer::End::PortFailure:
      ending = QStringLiteral("received before the port failed.");
      break;
    case Answer::End::Cancelled:
      ending = QStringLiteral("received before the read was cancelled.");
      break;
    case Answer::End::Silence:
      ending = QStringLiteral("received, no end marker before the instrument fell silent.");
      break;
  }
  reportFailure(
      {Failure::Kind::Port,
       QStringLiteral("Incomplete answer: %1 bytes %2").arg(answer.bytes.size()).arg(ending), 0});
}

void MyHomePageState::displayAnswer(const std::string& password) {
  // An answer that is not valid UTF-8 is still shown, with replacement characters.
  std::string text;
  decodeUtf8(transferBuffer_, text, true);
  appendConsole(QString::fromStdString(maskedAnswer(text, password)));
}

void MyHomePageState::cancelCommand() {
  if (commandRunning_ && cancellable_) cancelRequested_ = true;
}

QCoro::Task<> MyHomePageState::untilIdle() {
  while (commandRunning_) co_await qCoro(this, &MyHomePageState::commandFinished);
}

void MyHomePageState::onExecuteCLICommand(const QString& text) {
  startDetached(executeCLIAsync(text));
}

}  // namespace korbi
