/*
 * Gives headless runs their terminal output: console entries go to stdout, while failures,
 * progress and decoding trouble go to stderr. The printers connect to signals of a MyHomePageState
 * when constructed, and the lambdas that store into a printer hold `this`, so it has to stay in
 * place while the page can still emit. Failures are collected as they arrive and reach stderr when
 * status() is called.
 */
#include "cli/cliprinters.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "session/myhomepagestate.h"

namespace korbi {

void printError(const std::string& message) {
  std::fprintf(stderr, "korbi-link: %s\n", message.c_str());
}

ConsolePrinter::ConsolePrinter(MyHomePageState& page, bool printEntries) {
  if (printEntries) {
    QObject::connect(&page, &MyHomePageState::consoleEntryAppended, [](const QString& entry) {
      const QByteArray bytes = entry.toUtf8();
      std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    });
  }
  QObject::connect(&page, &MyHomePageState::failureReported, [this](const Failure& failure) {
    failures_.append(failure.message.trimmed());
    kinds_.append(failure.kind);
  });
}

bool ConsolePrinter::failedBesides(Failure::Kind kind) const {
  return std::any_of(kinds_.begin(), kinds_.end(), [&](Failure::Kind k) { return k != kind; });
}

int ConsolePrinter::status() const {
  // printed_ carries over between calls, so a second call prints just the failures added since,
  // while the result still reflects them all.
  for (; printed_ < failures_.size(); ++printed_) printError(failures_[printed_].toStdString());
  return failed() ? 1 : 0;
}

ProgressPrinter::ProgressPrinter(MyHomePageState& page) : terminal_(::isatty(STDERR_FILENO) == 1) {
  timer_.start();
  QObject::connect(&page, &MyHomePageState::answerProgress, [this](qint64 bytes) {
    bytes_ = bytes;
    // The count is stored before this test, so finish() shows the latest one even when its redraw
    // was skipped here.
    if (bytes == 0 || timer_.elapsed() < (terminal_ ? 100 : 1000)) return;
    timer_.restart();
    print();
  });
}

void ProgressPrinter::finish() {
  print();
  if (terminal_) std::fputc('\n', stderr);
}

void ProgressPrinter::print() {
  std::fprintf(stderr, terminal_ ? "\rReceived %lld bytes" : "Received %lld bytes\n",
               static_cast<long long>(bytes_));
  std::fflush(stderr);
}

void printDecodeStop(const DecodeReport& report) {
  if (report.end != DecodeReport::End::Clean)
    std::fprintf(stderr, "%s\n", describeDecodeStop(report).c_str());
}

int decodeStatus(const DecodeReport& report) {
  if (report.end == DecodeReport::End::Clean) return 0;
  printError("incomplete decoding: " + std::to_string(report.sections) + " of " +
             std::to_string(report.found()) + " sections decoded");
  return 1;
}

}  // namespace korbi
