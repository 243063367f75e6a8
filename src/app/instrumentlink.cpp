// Command execution: one command line out, the instrument's answer in, dispatched by its first
// word.
#include <QTimer>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "answercollector.h"
#include "sectioncardmodel.h"
#include "myhomepagestate.h"
#include "protocol.h"

namespace korbi {
namespace {

QString portErrorEntry(const PortError& error) {
  return QStringLiteral("Port error: %1 (code %2)")
      .arg(QString::fromStdString(error.message()))
      .arg(error.errorCode());
}

}  // namespace

QCoro::Task<> MyHomePageState::executeCLIAsync(QString commandLine) {
  setState([&] { commandRunning_ = true; });

  const bool opened = korbiPort_ && korbiPort_->open();
  if (korbiPort_) korbiPort_->flush();
  if (!opened) {
    setState([&] {
      appendConsoleNow(QStringLiteral("Error Opening Port"));
      commandRunning_ = false;
      korbiDetected_ = false;
    });
    emit failureReported(QStringLiteral("Error Opening Port"));
    emit commandFinished();
    co_return;
  }

  const std::string line = trimWhiteSpace(commandLine.toStdString());
  const std::vector<std::uint8_t> bytes = commandLineBytes(line);
  const QString echo = QString::fromStdString(echoText(line));
  try {
    const std::int64_t written = korbiPort_->write(bytes, kWriteTimeoutMs);
    if (written == static_cast<std::int64_t>(bytes.size())) {
      appendConsole(echo);
    } else {
      appendFailure(QStringLiteral("Error ") + echo);
    }

    const std::string word = firstWord(line);
    if (word == "getdata") {
      // The list shows empty from the next rebuild; the decoder refills it.
      sectionList_.sections.clear();
      sectionCards_->clear();
      co_await waitAnswerAsync();
      analyzeTransferBuffer();
      scrollToEnd_ = true;
    } else if (word == "syncdatetime") {
      // One reading of the clock gives both the record and the console's text.
      const ClockInstant instant = clock_();
      const std::array<std::uint8_t, 5> record = clockRecord(instant);
      const std::int64_t sent = korbiPort_->write(record);
      if (sent == static_cast<std::int64_t>(record.size())) {
        appendConsole(QStringLiteral("DateTime") + QString::fromStdString(clockText(instant)) +
                      QStringLiteral("\n"));
      } else {
        appendFailure(QStringLiteral("Error in DateTime\n"));
      }
      scrollToEnd_ = true;
    } else if (word == "readfile") {
      co_await waitAnswerAsync();
      co_await saveFile();
    } else {
      co_await waitAnswerAsync();
      if (!transferBuffer_.empty()) displayAnswer();
      scrollToEnd_ = true;
    }
  } catch (const PortError& error) {
    appendFailure(portErrorEntry(error));
    scrollToEnd_ = true;
  } catch (const SerialLibraryError& error) {
    appendFailure(QStringLiteral("Port error: ") + QString::fromStdString(error.what()));
    scrollToEnd_ = true;
  }
  korbiPort_->close();
  setState([&] { commandRunning_ = false; });
  emit commandFinished();
}

QCoro::Task<> MyHomePageState::waitAnswerAsync() {
  AnswerCollector collector(transferBuffer_);
  ++answerCount_;
  emit answerProgress(0);
  while (true) {
    if (korbiPort_->bytesWaiting() > 0) {
      const std::int64_t waiting = korbiPort_->bytesWaiting();
      const std::vector<std::uint8_t> chunk =
          waiting > 0 ? korbiPort_->read(static_cast<std::size_t>(waiting))
                      : std::vector<std::uint8_t>();
      // A port that announces bytes but yields none is treated like a silent poll, so it
      // cannot keep this loop spinning without ever waiting.
      if (!chunk.empty()) {
        const AnswerCollector::State state = collector.addChunk(chunk);
        emit answerProgress(static_cast<qint64>(transferBuffer_.size()));
        if (state == AnswerCollector::State::MarkerFound) co_return;
        continue;
      }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(kPollIntervalMs));
    if (collector.addEmptyPoll() == AnswerCollector::State::Silent) co_return;
  }
}

void MyHomePageState::displayAnswer() {
  // An answer that is not valid UTF-8 is still shown, with replacement characters.
  std::string text;
  decodeUtf8(transferBuffer_, text, true);
  appendConsole(QString::fromStdString(text));
}

void MyHomePageState::onExecuteCLICommand(const QString& text) {
  startDetached(executeCLIAsync(text));
}

}  // namespace korbi
