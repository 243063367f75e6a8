/*
 * Hands a survey to Survex's cavern as .svx text and brings back what it made: the 3D model,
 * copied to the path the user chose, or the loop closures parsed out of its .err text. Exceptions
 * from building the survey, wording it or saving the model are turned into a returned text, so
 * callers test for an empty string.
 */
#include "session/cavern.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <sstream>

#include "presentation/caveexport.h"

namespace korbi {

CavernRun runCavern(const ExportSurvey& survey) {
  std::string svx;
  try {
    svx = survexText(survey);
  } catch (const std::exception& error) {
    CavernRun refused;
    refused.problem = QString::fromStdString(error.what());
    return refused;
  }
  return runCavernOnText(svx);
}

QString write3dModel(const ExportSurvey& survey, const QString& path, QStringList& cavernSaid) {
  // `run` has to stay alive until the bytes are read below, because its temporary folder, with the
  // model in it, goes when the result does.
  const CavernRun run = runCavern(survey);
  // Taken over before the problem is looked at, so cavern's warnings reach the caller even when no
  // model was made.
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

// The names of a traverse stand on the line just before its "Original length" line, which is why
// the loop carries `previous` along.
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
    // The line above yields 40.00, 4, 1.74, 0.44 and 4.36, as from_chars stops at the unit: length
    // 40 m, 4 legs, moved 1.74 m, error 4.36%. The 0.44 per leg is passed over.
    t.length = numbers[0];
    t.legs = static_cast<std::size_t>(numbers[1]);
    t.moved = numbers[2];
    t.percent = numbers.back();
    traverses.push_back(std::move(t));
  }
  // A stable sort leaves traverses of equal error in the order of the file.
  std::stable_sort(
      traverses.begin(), traverses.end(),
      [](const CavernTraverse& a, const CavernTraverse& b) { return a.percent > b.percent; });
  return traverses;
}

}  // namespace korbi
