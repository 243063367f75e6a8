// The survey read, and the files made from the instrument's answers.
#include "dmpformat.h"
#include "excelexport.h"
#include "fileio.h"
#include "myhomepagestate.h"
#include "savedialog.h"
#include "transferdecoder.h"
#include "paths.h"

namespace korbi {
namespace {

Failure saveFailure(const QString& path, const std::exception& error) {
  return {Failure::Kind::File,
          QStringLiteral("Could not save %1: %2").arg(path, QString::fromStdString(error.what())),
          0};
}

}  // namespace

void MyHomePageState::analyzeTransferBuffer() {
  lastDecodeReport_ = decodeTransfer(transferBuffer_, sectionList_, [&] {
    scheduleRebuild(SurveyGroup);
    emit sectionAppended(sectionCount() - 1);
  });
  if (lastDecodeReport_.end != DecodeReport::End::Clean)
    appendConsole(QString::fromStdString(describeDecodeStop(lastDecodeReport_)));
}

void MyHomePageState::finishSurveyRead() {
  analyzeTransferBuffer();
  // Partial data beats none: what decoded stays, under a banner until the next read.
  if (!lastAnswerComplete_) {
    setState(SurveyGroup, [&] {
      incompleteTransfer_ = QStringLiteral("Incomplete transfer: %1 bytes, no end marker. What is "
                                           "shown may lack sections.")
                                .arg(transferBuffer_.size());
    });
    reportIncompleteAnswer();
  }
}

void MyHomePageState::onReadData() { startDetached(executeCLIAsync(QStringLiteral("getdata"))); }

bool MyHomePageState::saveDmpTo(const QString& path) {
  // The entries are taken from the buffer in one step, so a later answer cannot alter the file.
  const std::string text = toDmpText(transferBuffer_);
  try {
    writeFileAtomically(path.toStdString(), text);
    return true;
  } catch (const std::exception& error) {
    reportFailure(saveFailure(path, error));
    return false;
  }
}

bool MyHomePageState::exportXlsTo(const QString& path) {
  try {
    exportAsExcel(sectionList_, xlsxPathFor(path.toStdString()));
    return true;
  } catch (const std::exception& error) {
    reportFailure(saveFailure(QString::fromStdString(xlsxPathFor(path.toStdString())), error));
    return false;
  }
}

QCoro::Task<> MyHomePageState::onSaveDMP() {
  if (!saveDialog_) co_return;
  const std::optional<QString> chosen = co_await saveDialog_->getSavePath(QStringLiteral("Save as DMP"));
  if (!chosen || chosen->isEmpty()) co_return;
  saveDmpTo(QString::fromStdString(pathWithExtension(chosen->toStdString(), ".dmp")));
}

QCoro::Task<> MyHomePageState::saveFile() {
  if (!saveDialog_) co_return;
  // A cut file is not passed off as the file.
  if (!lastAnswerComplete_) {
    appendConsole(QStringLiteral("The answer is incomplete; nothing was saved."));
    co_return;
  }
  const std::optional<QString> chosen = co_await saveDialog_->getSavePath(QStringLiteral("Save File"));
  if (!chosen || chosen->isEmpty()) co_return;
  try {
    writeFileAtomically(chosen->toStdString(), std::span<const std::uint8_t>(transferBuffer_));
  } catch (const std::exception& error) {
    reportFailure(saveFailure(*chosen, error));
  }
}

QCoro::Task<> MyHomePageState::onExportXLS() {
  if (!saveDialog_) co_return;
  const std::optional<QString> chosen =
      co_await saveDialog_->getSavePath(QStringLiteral("Export as XLS"));
  if (!chosen || chosen->isEmpty()) co_return;
  // The sections present when the dialog closes are the ones exported.
  exportXlsTo(*chosen);
}

void MyHomePageState::saveDmpFromWindow() { startDetached(onSaveDMP()); }

void MyHomePageState::exportXlsFromWindow() { startDetached(onExportXLS()); }

}  // namespace korbi
