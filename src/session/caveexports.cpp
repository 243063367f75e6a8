// Reopening a saved .dmp dump, and the exports for cave-survey software (Survex, Therion, CSV,
// Compass, and a .3d model through Survex's cavern, cavern.h).
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <memory>

#include "base/fileio.h"
#include "session/cavern.h"
#include "session/chosenpath.h"
#include "session/myhomepagestate.h"
#include "survey/dmpformat.h"

namespace korbi {
namespace {

// The filter of the format's save dialog.
QString exportFilter(CaveFormat format) {
  switch (format) {
    case CaveFormat::Survex:
      return QStringLiteral("Survex files (*.svx)");
    case CaveFormat::Therion:
      return QStringLiteral("Therion files (*.th)");
    case CaveFormat::Csv:
      return QStringLiteral("CSV tables (*.csv)");
    case CaveFormat::Compass:
      return QStringLiteral("Compass files (*.dat)");
  }
  return {};
}

QString sectionsText(std::size_t count) {
  return count == 1 ? QStringLiteral("1 section") : QStringLiteral("%1 sections").arg(count);
}

QString exportTitle(CaveFormat format) {
  switch (format) {
    case CaveFormat::Survex:
      return QStringLiteral("Export as Survex");
    case CaveFormat::Therion:
      return QStringLiteral("Export as Therion");
    case CaveFormat::Csv:
      return QStringLiteral("Export as CSV");
    case CaveFormat::Compass:
      return QStringLiteral("Export as Compass");
  }
  return {};
}

}  // namespace

bool MyHomePageState::openDmpFrom(const QString& path) {
  // A running command is filling the buffer and the list; the dump must not mix into them.
  if (commandRunning_) {
    tellFailure({Failure::Kind::File,
                 QStringLiteral("Could not open %1: a command is running").arg(path), 0});
    return false;
  }
  std::vector<std::uint8_t> bytes;
  try {
    // Regular files only: a FIFO or a device (say, in the archive folder) would hold the window.
    bytes = parseDmpText(readRegularFile(path.toStdString()));
  } catch (const DmpParseError& error) {
    tellFailure(
        {Failure::Kind::Decoding,
         QStringLiteral("Could not open %1: %2").arg(path, QString::fromStdString(error.what())),
         0});
    return false;
  } catch (const FileError& error) {
    // The reason names the file already.
    tellFailure({Failure::Kind::File, QString::fromStdString(error.what()), 0});
    return false;
  }
  // The dump takes the place of a read from the instrument, so a later "Save as DMP" writes the
  // same bytes again.
  transferBuffer_ = std::move(bytes);
  clearSections();
  setState(SurveyGroup, [&] { incompleteTransfer_.clear(); });
  analyzeTransferBuffer();
  tell(QStringLiteral("Opened %1: %2").arg(path, sectionsText(sectionList_.sections.size())));
  return true;
}

QCoro::Task<> MyHomePageState::onOpenDMP() {
  const std::optional<QString> chosen =
      co_await chosenPath(openDialog_, QStringLiteral("Open DMP"));
  if (!chosen) co_return;
  openDmpFrom(*chosen);
}

void MyHomePageState::openDmpFromWindow() { startDetached(onOpenDMP()); }

bool MyHomePageState::exportCaveFormatTo(CaveFormat format, const QString& path) {
  if (sectionList_.sections.empty()) {
    tell(QStringLiteral("Nothing to export: read the survey or open a DMP first."), true);
    return false;
  }
  const std::string file = caveExportPathFor(format, path.toStdString());
  try {
    exportCaveFormat(sectionList_, format, file, exportDetails_);
  } catch (const std::exception& error) {
    tellFailure(saveFailure(QString::fromStdString(file), error));
    return false;
  }
  QString written = QString::fromStdString(file);
  // The Compass project is written beside its survey.
  if (format == CaveFormat::Compass) {
    written += QStringLiteral(" and ") +
               QString::fromStdString(std::filesystem::path(file).replace_extension(".mak"));
  }
  tell(
      QStringLiteral("Exported %1 to %2").arg(sectionsText(sectionList_.sections.size()), written));
  return true;
}

QCoro::Task<> MyHomePageState::onExportCaveFormat(CaveFormat format) {
  const std::optional<QString> chosen = co_await chosenPath(
      saveDialog_, surveySaveRequest(exportTitle(format),
                                     QString::fromStdString(std::string(extensionOf(format))),
                                     exportFilter(format)));
  if (!chosen) co_return;
  // The sections present when the dialog closes are the ones exported.
  exportCaveFormatTo(format, *chosen);
}

bool MyHomePageState::setExportDetails(const QString& cave, const QString& team, double declination,
                                       double waterLevel) {
  ExportDetails details{cave.toStdString(), team.toStdString(), declination, waterLevel};
  // A number no export could write is refused; the details stay as they were.
  if (detailsProblem(details)) return false;
  setState(SurveyGroup, [&] { exportDetails_ = std::move(details); });
  return true;
}

bool MyHomePageState::export3dTo(const QString& path) {
  QStringList cavernSaid;
  const QString problem = write3dModel(sectionList_, exportDetails_, path, cavernSaid);
  for (const QString& line : cavernSaid) appendConsole(line);
  if (problem.isEmpty()) return true;
  tellFailure({Failure::Kind::File, problem, 0});
  return false;
}

void MyHomePageState::openInAven() {
  const QString aven = QStandardPaths::findExecutable(QStringLiteral("aven"));
  if (aven.isEmpty()) {
    const QString missing =
        QStringLiteral("Survex's 3D viewer aven is not installed (apt install survex-aven).");
    appendConsole(missing);
    tell(missing, true);
    return;
  }
  if (sectionList_.sections.empty()) {
    tell(QStringLiteral("Nothing to show in aven: read the survey or open a DMP first."), true);
    return;
  }
  // The model outlives this call: aven reads it after it starts.
  const QString folder = QDir::tempPath() + QStringLiteral("/korbi-link-aven");
  QDir().mkpath(folder);
  const QString model =
      folder + QStringLiteral("/survey-%1.3d").arg(QCoreApplication::applicationPid());
  if (!export3dTo(model)) return;
  if (!QProcess::startDetached(aven, {model})) {
    appendConsole(QStringLiteral("Could not start aven on %1").arg(model));
    tell(QStringLiteral("Could not start aven on %1").arg(model), true);
    return;
  }
  tell(QStringLiteral("Opened %1 in aven").arg(sectionsText(sectionList_.sections.size())));
}

}  // namespace korbi
