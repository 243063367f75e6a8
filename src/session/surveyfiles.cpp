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

namespace {

QString sectionsText(std::size_t count) {
  return count == 1 ? QStringLiteral("1 section") : QStringLiteral("%1 sections").arg(count);
}

}  // namespace

QString amountText(double bytes) {
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(static_cast<qint64>(bytes));
  const double kilobytes = bytes / 1024.0;
  return QStringLiteral("%1 KB").arg(kilobytes, 0, 'f', kilobytes < 10 ? 1 : 0);
}

void MyHomePageState::analyzeTransferBuffer() {
  std::vector<ReadSection> decoded;
  analyzeTransferBuffer({}, decoded);
}

DecodeReport MyHomePageState::analyzeTransferBuffer(std::span<const std::string> previousBlocks,
                                                    std::vector<ReadSection>& decoded, bool shown) {
  const std::unordered_set<std::string> previous(previousBlocks.begin(), previousBlocks.end());
  SectionList aside;
  SectionList& list = shown ? sectionList_ : aside;
  if (shown) shownTransfer_ = transferBuffer_;
  const DecodeReport report =
      decodeTransfer(transferBuffer_, list, [&](std::span<const std::uint8_t> block) {
        ReadSection section{list.sections.back(), sectionBlockHash(block)};
        section.isNew = !previous.empty() && !previous.contains(section.block);
        decoded.push_back(section);
        if (!shown) return;
        shownSections_.push_back(section);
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
  // A cut read does not take the place of a survey on show: that one stays, with its bytes for
  // "Save as DMP", and the cut one is in the archive. With nothing on show, partial data beats
  // none.
  const bool shown = answer.complete() || sectionList_.sections.empty();
  if (shown) clearSections();
  read.decoded = analyzeTransferBuffer(previousBlocks, read.sections, shown);
  if (!shown) transferBuffer_ = shownTransfer_;
  read.answer = answer;
  setState(SurveyGroup, [&] { latestRead_ = std::make_shared<const SurveyRead>(read); });
  const QString where =
      read.archivedFile.isEmpty()
          ? QString()
          : (read.alreadyArchived ? QStringLiteral("the same transfer is already archived as %1")
                                  : QStringLiteral("archived as %1"))
                .arg(read.archivedFile);
  if (!answer.complete()) {
    // What decoded stays under a banner until the next read.
    setState(SurveyGroup, [&] {
      incompleteTransfer_ =
          shown ? QStringLiteral(
                      "Incomplete transfer: %1 bytes, no end marker. What is shown may lack "
                      "sections.")
                      .arg(answer.bytes.size())
                : QStringLiteral(
                      "Incomplete transfer: %1 bytes, no end marker%2. The survey "
                      "shown is the previous one, as it was before the read.")
                      .arg(answer.bytes.size())
                      .arg(where.isEmpty() ? QString() : QStringLiteral("; ") + where);
    });
    reportIncompleteAnswer(answer);
    tell(QStringLiteral("Incomplete read: %1%2")
             .arg(amountText(answer.bytes.size()))
             .arg(where.isEmpty() ? QString() : QStringLiteral("; ") + where),
         true);
    return read;
  }
  reportIncompleteAnswer(answer);
  if (!read.sections.empty()) {
    QString done = QStringLiteral("Read %1 (%2)")
                       .arg(sectionsText(read.sections.size()), amountText(answer.bytes.size()));
    if (!where.isEmpty()) done += QStringLiteral("; ") + where;
    if (!read.archiveFailure.isEmpty()) done += QStringLiteral(". ") + read.archiveFailure;
    tell(done, !read.archiveFailure.isEmpty());
  }
  if (read.sections.empty() && !answer.bytes.empty()) {
    // A complete answer that holds no section is the instrument's word, not a survey.
    std::string text;
    decodeUtf8(answer.bytes, text, true);
    tellFailure({Failure::Kind::Decoding,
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
  // An empty file would pass for a survey that had nothing in it.
  if (transferBuffer_.empty()) {
    tell(QStringLiteral("Nothing to save: read the survey or open a DMP first."), true);
    return false;
  }
  // The entries are taken from the buffer in one step, so a later answer cannot alter the file.
  const std::string text = toDmpText(transferBuffer_);
  try {
    writeFileAtomically(path.toStdString(), text);
  } catch (const std::exception& error) {
    tellFailure(saveFailure(path, error));
    return false;
  }
  tell(QStringLiteral("Saved %1 as %2").arg(amountText(transferBuffer_.size()), path));
  return true;
}

bool MyHomePageState::exportXlsTo(const QString& path) {
  if (sectionList_.sections.empty()) {
    tell(QStringLiteral("Nothing to export: read the survey or open a DMP first."), true);
    return false;
  }
  const QString file = QString::fromStdString(xlsxPathFor(path.toStdString()));
  try {
    writeWorkbook(sectionList_, file.toStdString());
  } catch (const std::exception& error) {
    tellFailure(saveFailure(file, error));
    return false;
  }
  tell(QStringLiteral("Exported %1 to %2").arg(sectionsText(sectionList_.sections.size()), file));
  return true;
}

QCoro::Task<> MyHomePageState::onSaveDMP() {
  const std::optional<QString> chosen = co_await chosenPath(
      saveDialog_, surveySaveRequest(QStringLiteral("Save as DMP"), QStringLiteral(".dmp"),
                                     QStringLiteral("Survey dumps (*.dmp)")));
  if (!chosen) co_return;
  saveDmpTo(*chosen);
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
  const std::optional<QString> chosen = co_await chosenPath(
      saveDialog_, surveySaveRequest(QStringLiteral("Export as XLS"), QStringLiteral(".xlsx"),
                                     QStringLiteral("Workbooks (*.xlsx)")));
  if (!chosen) co_return;
  // The sections present when the dialog closes are the ones exported.
  exportXlsTo(*chosen);
}

void MyHomePageState::saveDmpFromWindow() { startDetached(onSaveDMP()); }

void MyHomePageState::exportXlsFromWindow() { startDetached(onExportXLS()); }

}  // namespace korbi
