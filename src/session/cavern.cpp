#include "session/cavern.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <charconv>
#include <sstream>

#include "presentation/caveexport.h"

namespace korbi {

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

std::vector<CavernTraverse> cavernTraverses(std::string_view errText, std::string_view prefix) {
  std::vector<CavernTraverse> traverses;
  std::istringstream in{std::string(errText)};
  std::string previous;
  for (std::string line; std::getline(in, line); previous = line) {
    if (line.rfind("Original length", 0) != 0) continue;
    CavernTraverse t;
    t.stations = previous;
    // Names come as cavern prints them, with the cave's survey in front.
    for (std::size_t at = 0;
         !prefix.empty() && (at = t.stations.find(prefix, at)) != std::string::npos;) {
      t.stations.erase(at, prefix.size());
    }
    std::string text = line;
    for (char& c : text) {
      if (c == '(' || c == ')' || c == ',') c = ' ';
    }
    std::istringstream fields(text);
    std::string word;
    std::vector<double> numbers;
    while (fields >> word) {
      double value = 0;
      const auto [end, problem] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (problem == std::errc() && end != word.data()) numbers.push_back(value);
    }
    // "Original length  40.00m (  4 legs), moved   1.74m ( 0.44m/leg). Error   4.36%"
    if (numbers.size() < 5) continue;
    t.length = numbers[0];
    t.legs = static_cast<std::size_t>(numbers[1]);
    t.moved = numbers[2];
    t.percent = numbers.back();
    traverses.push_back(std::move(t));
  }
  std::stable_sort(
      traverses.begin(), traverses.end(),
      [](const CavernTraverse& a, const CavernTraverse& b) { return a.percent > b.percent; });
  return traverses;
}

}  // namespace korbi
