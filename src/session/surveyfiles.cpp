// The survey read, and the files made from the instrument's answers.
#include <unordered_set>

#include "archive/transferarchive.h"
#include "base/fileio.h"
#include "base/paths.h"
#include "link/commanduse.h"
#include "presentation/workbook.h"
#include "session/chosenpath.h"
#include "session/myhomepagestate.h"
#include "survey/dmpformat.h"
#include "survey/transferdecoder.h"

namespace korbi {

void MyHomePageState::analyzeTransferBuffer() {
  std::vector<ReadSection> decoded;
  analyzeTransferBuffer({}, decoded);
}

DecodeReport MyHomePageState::analyzeTransferBuffer(std::span<const std::string> previousBlocks,
                                                    std::vector<ReadSection>& decoded) {
  const std::unordered_set<std::string> previous(previousBlocks.begin(), previousBlocks.end());
  const DecodeReport report =
      decodeTransfer(transferBuffer_, sectionList_, [&](std::span<const std::uint8_t> block) {
        ReadSection section{sectionList_.sections.back(), sectionBlockHash(block)};
        section.isNew = !previous.empty() && !previous.contains(section.block);
        shownSections_.push_back(section);
        decoded.push_back(section);
        scheduleRebuild(SurveyGroup);
        emit sectionAppended(sectionCount() - 1, section);
      });
  if (report.end != DecodeReport::End::Clean)
    appendConsole(QString::fromStdString(describeDecodeStop(report)));
  return report;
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

std::vector<std::string> MyHomePageState::archiveTransferBuffer(ArchiveWriter* writer,
                                                                bool complete, SurveyRead& read) {
  if (!archiveOn()) return {};
  try {
    ArchiveResult kept =
        writer != nullptr
            ? writer->finish(transferBuffer_, complete)
            : archiveTransfer(archiveTarget(), transferBuffer_, korbiSerialNumber().toStdString(),
                              std::chrono::system_clock::now(), complete);
    const QString file = QString::fromStdString(kept.file.string());
    appendConsole(kept.alreadyArchived
                      ? QStringLiteral("The same transfer is already archived as %1").arg(file)
                      : QStringLiteral("Transfer archived as %1").arg(file));
    read.archivedFile = file;
    read.alreadyArchived = kept.alreadyArchived;
    return std::move(kept.previousBlocks);
  } catch (const std::exception& error) {
    // The copy of last resort is missing, which the user must know; the read itself goes on.
    read.archiveFailure = QStringLiteral("Could not archive the transfer: %1")
                              .arg(QString::fromStdString(error.what()));
    setState(SurveyGroup, [&] { archiveFailure_ = read.archiveFailure; });
    reportFailure({Failure::Kind::Archive, read.archiveFailure, 0});
    return {};
  }
}

SurveyRead MyHomePageState::finishSurveyRead(const Answer& answer,
                                             std::unique_ptr<ArchiveWriter> writer) {
  SurveyRead read;
  // The previous transfer was looked up before this one joined the archive.
  const std::vector<std::string> previousBlocks =
      archiveTransferBuffer(writer.get(), answer.complete(), read);
  read.decoded = analyzeTransferBuffer(previousBlocks, read.sections);
  read.answer = answer;
  setState(SurveyGroup, [&] { latestRead_ = std::make_shared<const SurveyRead>(read); });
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
  if (read.sections.empty() && !answer.bytes.empty()) {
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
  if (done.survey) co_return std::move(*done.survey);
  // A read that never started (another command ran, the port would not open) decoded nothing.
  SurveyRead read;
  read.answer = std::move(done.answer);
  co_return read;
}

void MyHomePageState::onReadData() { startDetached(readSurvey()); }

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
  const std::optional<QString> chosen =
      co_await chosenPath(saveDialog_, QStringLiteral("Save as DMP"));
  if (!chosen) co_return;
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
      co_await chosenPath(saveDialog_, QStringLiteral("Save File"));
  if (!chosen) co_return;
  try {
    writeFileAtomically(chosen->toStdString(), std::span<const std::uint8_t>(answer.bytes));
  } catch (const std::exception& error) {
    reportFailure(saveFailure(*chosen, error));
  }
}

QCoro::Task<> MyHomePageState::onExportXLS() {
  const std::optional<QString> chosen =
      co_await chosenPath(saveDialog_, QStringLiteral("Export as XLS"));
  if (!chosen) co_return;
  // The sections present when the dialog closes are the ones exported.
  exportXlsTo(*chosen);
}

void MyHomePageState::saveDmpFromWindow() { startDetached(onSaveDMP()); }

void MyHomePageState::exportXlsFromWindow() { startDetached(onExportXLS()); }

}  // namespace korbi
