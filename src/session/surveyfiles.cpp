// The survey read, and the files made from the instrument's answers.
#include <unordered_set>

#include "archive/transferarchive.h"
#include "base/fileio.h"
#include "base/paths.h"
#include "link/commanduse.h"
#include "presentation/workbook.h"
#include "session/myhomepagestate.h"
#include "session/savedialog.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

namespace korbi {

void MyHomePageState::analyzeTransferBuffer() { analyzeTransferBuffer({}); }

DecodeReport MyHomePageState::analyzeTransferBuffer(std::span<const std::string> previousBlocks) {
  // The previous transfer's sections are known by their blocks' hashes, kept in the archive's
  // index.
  std::unordered_set<std::string> previous;
  if (markNewSections_) previous.insert(previousBlocks.begin(), previousBlocks.end());
  const DecodeReport report =
      decodeTransfer(transferBuffer_, sectionList_, [&](std::span<const std::uint8_t> block) {
        // Known before the section is announced, so its card can show it.
        newSections_.push_back(!previous.empty() && !previous.contains(sectionBlockHash(block)));
        scheduleRebuild(SurveyGroup);
        emit sectionAppended(sectionCount() - 1);
      });
  if (report.end != DecodeReport::End::Clean)
    appendConsole(QString::fromStdString(describeDecodeStop(report)));
  return report;
}

bool MyHomePageState::isNewSection(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < newSections_.size() &&
         newSections_[static_cast<std::size_t>(index)];
}

void MyHomePageState::setArchiveFolder(std::optional<std::filesystem::path> folder) {
  archiveDefault_ = false;
  archiveFolder_ = std::move(folder);
}

std::optional<std::filesystem::path> MyHomePageState::archiveFolder() const {
  if (!archiveOn()) return std::nullopt;
  try {
    return archiveTarget();
  } catch (const FileError&) {
    return std::nullopt;
  }
}

bool MyHomePageState::archiveOn() const { return archiveDefault_ || archiveFolder_; }

std::filesystem::path MyHomePageState::archiveTarget() const {
  return archiveDefault_ ? defaultArchiveFolder() : *archiveFolder_;
}

std::unique_ptr<ArchiveWriter> MyHomePageState::startArchiving() {
  if (!archiveOn()) return nullptr;
  try {
    return std::make_unique<ArchiveWriter>(archiveTarget(), korbiSerialNumber().toStdString(),
                                           std::chrono::system_clock::now());
  } catch (const std::exception&) {
    // No folder (or no thread) for the archive: the transfer is then stored in one go when the
    // read ends, and what stands in the way is said then, as any other archiving failure.
    return nullptr;
  }
}

std::optional<ArchiveResult> MyHomePageState::archiveTransferBuffer(ArchiveWriter* writer,
                                                                    bool complete) {
  if (!archiveOn()) return std::nullopt;
  try {
    const ArchiveResult kept =
        writer != nullptr
            ? writer->finish(transferBuffer_, complete)
            : archiveTransfer(archiveTarget(), transferBuffer_, korbiSerialNumber().toStdString(),
                              std::chrono::system_clock::now(), complete);
    const QString file = QString::fromStdString(kept.file.string());
    appendConsole(kept.alreadyArchived
                      ? QStringLiteral("The same transfer is already archived as %1").arg(file)
                      : QStringLiteral("Transfer archived as %1").arg(file));
    return kept;
  } catch (const std::exception& error) {
    // The copy of last resort is missing, which the user must know; the read itself goes on.
    const QString message = QStringLiteral("Could not archive the transfer: %1")
                                .arg(QString::fromStdString(error.what()));
    setState(SurveyGroup, [&] { archiveFailure_ = message; });
    reportFailure({Failure::Kind::Archive, message, 0});
    return std::nullopt;
  }
}

SurveyRead MyHomePageState::finishSurveyRead(const Answer& answer,
                                             std::unique_ptr<ArchiveWriter> writer) {
  SurveyRead read;  // the answer joins it in readSurvey
  // The previous transfer was looked up before this one joined the archive.
  std::vector<std::string> previousBlocks;
  if (auto kept = archiveTransferBuffer(writer.get(), answer.complete())) {
    read.archivedFile = QString::fromStdString(kept->file.string());
    read.alreadyArchived = kept->alreadyArchived;
    previousBlocks = std::move(kept->previousBlocks);
  }
  read.decoded = analyzeTransferBuffer(previousBlocks);
  // Partial data beats none: what decoded stays, under a banner until the next read.
  if (!answer.complete()) {
    setState(SurveyGroup, [&] {
      incompleteTransfer_ = QStringLiteral(
                                "Incomplete transfer: %1 bytes, no end marker. What is "
                                "shown may lack sections.")
                                .arg(answer.bytes.size());
    });
    reportIncompleteAnswer(answer);
    return read;
  }
  reportIncompleteAnswer(answer);
  if (sectionList_.sections.empty() && !answer.bytes.empty()) {
    // A complete answer that holds no section is the instrument's word, not a survey.
    std::string text;
    decodeUtf8(answer.bytes, text, true);
    reportFailure({Failure::Kind::Decoding,
                   QStringLiteral("No survey in the answer to getdata (%1 bytes): %2")
                       .arg(answer.bytes.size())
                       .arg(QString::fromStdString(trimWhiteSpace(text)).left(200)),
                   0});
  }
  return read;
}

QCoro::Task<SurveyRead> MyHomePageState::readSurvey() {
  Exchanged done = co_await exchangeAndRead(QString::fromLatin1(commandFor(AnswerUse::Survey)));
  // A read that never started (another command ran, the port would not open) decoded nothing.
  SurveyRead read = done.survey ? std::move(*done.survey) : SurveyRead{};
  read.answer = std::move(done.answer);
  co_return read;
}

void MyHomePageState::onReadData() {
  startDetached([](MyHomePageState* page) -> QCoro::Task<> {
    const SurveyRead read = co_await page->readSurvey();
    // A read that never reached the instrument left the survey shown as it was.
    if (read.answer.end == Answer::End::NotSent) co_return;
    page->setState(SurveyGroup, [&] { page->shownReadFile_ = read.archivedFile; });
  }(this));
}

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
  const std::string file = xlsxPathFor(path.toStdString());
  try {
    writeWorkbook(sectionList_, file);
    return true;
  } catch (const std::exception& error) {
    reportFailure(saveFailure(QString::fromStdString(file), error));
    return false;
  }
}

QCoro::Task<> MyHomePageState::onSaveDMP() {
  if (!saveDialog_) co_return;
  const std::optional<QString> chosen =
      co_await saveDialog_->getSavePath(QStringLiteral("Save as DMP"));
  if (!chosen || chosen->isEmpty()) co_return;
  saveDmpTo(QString::fromStdString(pathWithExtension(chosen->toStdString(), ".dmp")));
}

QCoro::Task<> MyHomePageState::saveFile(Answer answer) {
  if (!saveDialog_) co_return;
  // A cut file is not passed off as the file.
  if (!answer.complete()) {
    appendConsole(QStringLiteral("The answer is incomplete; nothing was saved."));
    co_return;
  }
  const std::optional<QString> chosen =
      co_await saveDialog_->getSavePath(QStringLiteral("Save File"));
  if (!chosen || chosen->isEmpty()) co_return;
  try {
    writeFileAtomically(chosen->toStdString(), std::span<const std::uint8_t>(answer.bytes));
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
