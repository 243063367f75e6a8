// Reopening a saved .dmp dump, and the exports for cave-survey software (Survex, Therion, CSV,
// Compass, and a .3d model through Survex's cavern).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <memory>

#include "base/fileio.h"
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

CavernRun runCavern(const ExportSurvey& survey) {
  CavernRun run;
  const QString cavern = QStandardPaths::findExecutable(QStringLiteral("cavern"));
  if (cavern.isEmpty()) {
    run.problem = QStringLiteral("Survex's cavern is not installed (apt install survex)");
    return run;
  }
  // cavern's work files go to a folder of their own, which a signal removes too.
  try {
    run.folder = std::make_shared<TemporaryFolder>();
  } catch (const FileError& error) {
    run.problem = QString::fromStdString(error.what());
    return run;
  }
  const QDir work(QString::fromStdString(run.folder->path().string()));
  const QString svx = work.filePath(QStringLiteral("survey.svx"));
  try {
    exportCaveFormat(survey, CaveFormat::Survex, svx.toStdString());
  } catch (const std::exception& error) {
    run.problem = QString::fromStdString(error.what());
    return run;
  }
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(cavern, {QStringLiteral("--output=") + work.path(), svx});
  const bool ran = process.waitForFinished(120000);
  // cavern's warnings and errors are its own words about the survey.
  const QString said = QString::fromLocal8Bit(process.readAll());
  for (const QString& line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (line.contains(QLatin1String("warning"), Qt::CaseInsensitive) ||
        line.contains(QLatin1String("error"), Qt::CaseInsensitive))
      run.said.append(QStringLiteral("cavern: ") + line.trimmed());
  run.model = work.filePath(QStringLiteral("survey.3d"));
  run.closures = work.filePath(QStringLiteral("survey.err"));
  if (!ran || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
      !QFileInfo::exists(run.model)) {
    run.problem = QStringLiteral("cavern refused the survey");
  }
  return run;
}

QString write3dModel(const ExportSurvey& survey, const QString& path, QStringList& cavernSaid) {
  const CavernRun run = runCavern(survey);
  cavernSaid.append(run.said);
  if (!run.problem.isEmpty()) return QStringLiteral("Could not make %1: %2").arg(path, run.problem);
  QFile file(run.model);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("Could not make %1: cannot read cavern's output").arg(path);
  const QByteArray bytes = file.readAll();
  try {
    writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), bytes.size()));
  } catch (const std::exception& error) {
    return QStringLiteral("Could not save %1: %2").arg(path, QString::fromStdString(error.what()));
  }
  return {};
}

QString write3dModel(const SectionList& list, const ExportDetails& details, const QString& path,
                     QStringList& cavernSaid) {
  ExportSurvey survey;
  try {
    survey = exportSurveyOf(list, details);
  } catch (const std::exception& error) {
    return QStringLiteral("Could not make %1: %2").arg(path, QString::fromStdString(error.what()));
  }
  return write3dModel(survey, path, cavernSaid);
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
