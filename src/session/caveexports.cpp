// Reopening a saved .dmp dump, and the exports for cave-survey software (Survex, Therion, CSV).
#include "dmpformat.h"
#include "fileio.h"
#include "myhomepagestate.h"
#include "opendialog.h"
#include "savedialog.h"

namespace korbi {
namespace {

QString exportTitle(CaveFormat format) {
  switch (format) {
    case CaveFormat::Survex:
      return QStringLiteral("Export as Survex");
    case CaveFormat::Therion:
      return QStringLiteral("Export as Therion");
    case CaveFormat::Csv:
      return QStringLiteral("Export as CSV");
  }
  return {};
}

}  // namespace

bool MyHomePageState::openDmpFrom(const QString& path) {
  // A running command is filling the buffer and the list; the dump must not mix into them.
  if (commandRunning_) {
    reportFailure({Failure::Kind::File,
                   QStringLiteral("Could not open %1: a command is running").arg(path), 0});
    return false;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = parseDmpText(readWholeFile(path.toStdString()));
  } catch (const DmpParseError& error) {
    reportFailure({Failure::Kind::Decoding,
                   QStringLiteral("Could not open %1: %2").arg(path, QString::fromStdString(error.what())),
                   0});
    return false;
  } catch (const FileError& error) {
    // The reason names the file already.
    reportFailure({Failure::Kind::File, QString::fromStdString(error.what()), 0});
    return false;
  }
  // The dump takes the place of a read from the instrument, so a later "Save as DMP" writes the
  // same bytes again.
  transferBuffer_ = std::move(bytes);
  clearSections();
  setState(SurveyGroup, [&] { incompleteTransfer_.clear(); });
  analyzeTransferBuffer();
  return true;
}

QCoro::Task<> MyHomePageState::onOpenDMP() {
  if (!openDialog_) co_return;
  const std::optional<QString> chosen =
      co_await openDialog_->getOpenPath(QStringLiteral("Open DMP"));
  if (!chosen || chosen->isEmpty()) co_return;
  openDmpFrom(*chosen);
}

void MyHomePageState::openDmpFromWindow() { startDetached(onOpenDMP()); }

bool MyHomePageState::exportCaveFormatTo(CaveFormat format, const QString& path) {
  const std::string file = caveExportPathFor(format, path.toStdString());
  try {
    for (const OmittedLeg& leg : exportCaveFormat(sectionList_, format, file)) {
      appendConsole(QString::fromStdString(describeOmittedLeg(leg)));
    }
    return true;
  } catch (const std::exception& error) {
    reportFailure({Failure::Kind::File,
                   QStringLiteral("Could not save %1: %2")
                       .arg(QString::fromStdString(file), QString::fromStdString(error.what())),
                   0});
    return false;
  }
}

QCoro::Task<> MyHomePageState::onExportCaveFormat(CaveFormat format) {
  if (!saveDialog_) co_return;
  const std::optional<QString> chosen = co_await saveDialog_->getSavePath(exportTitle(format));
  if (!chosen || chosen->isEmpty()) co_return;
  // The sections present when the dialog closes are the ones exported.
  exportCaveFormatTo(format, *chosen);
}

}  // namespace korbi
