#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/exportsurvey.h"
#include "session/survextools.h"
#include "survey/sectionlist.h"

// Survex's cavern, the reader that adjusts and checks a survey: run on the survey's .svx, its .3d
// model kept, and the loop closures of its .err file read back.
namespace korbi {

// Survex's cavern run on the survey's .svx (runCavernOnText) in a temporary folder of its own,
// which lives as long as the result: the .3d model and the .err file of loop closures it made
// there, or the reason it could not (cavern missing, or refusing the survey). `said` holds
// cavern's warnings and errors.
using CavernRun = CavernOutput;
CavernRun runCavern(const ExportSurvey& survey);

// Survex's cavern turns the survey into a .3d model at `path`. Gives "" when done, else the
// reason (cavern missing, or refusing the survey); cavern's warnings and errors are added to
// `cavernSaid`.
QString write3dModel(const ExportSurvey& survey, const QString& path, QStringList& cavernSaid);
QString write3dModel(const SectionList& list, const ExportDetails& details, const QString& path,
                     QStringList& cavernSaid);

// One traverse of cavern's .err file, as cavern gives it.
struct CavernTraverse {
  std::string stations;  // "a01.3 - a01.2 - ... = b01.0 - b01.1"
  double length = 0;     // metres
  std::size_t legs = 0;
  double moved = 0;  // metres
  double percent = 0;
};
// The traverses of a .err file, worst first; `prefix` ("blue_hole.") is dropped from names.
std::vector<CavernTraverse> cavernTraverses(std::string_view errText, std::string_view prefix);

}  // namespace korbi
