/*
 * Stores the window's remembered values under fixed keys of one user-scope INI file and reads them
 * from there on each request, so a getter sees what the last setter wrote and no second copy has
 * to be kept in step. The trip details also travel to the page: construction hands over the stored
 * ones, and later changes pass through applyExportDetails, which writes them only once the page
 * has accepted them.
 */
#include "window/windowmemory.h"

#include "session/myhomepagestate.h"

namespace korbi {
namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kTab = QStringLiteral("window/tab");
const QString kHistory = QStringLiteral("console/history");
const QString kLastCave = QStringLiteral("cave/last");
const QString kCave = QStringLiteral("export/cave");
const QString kTeam = QStringLiteral("export/team");
const QString kDeclination = QStringLiteral("export/declination");
const QString kWaterLevel = QStringLiteral("export/waterLevel");

// A dialog's title as a key: QSettings treats "/" and "\" as group separators.
QString folderKey(QString title) {
  // "Export A/B" becomes folders/Export A_B, one key in the folders group. Titles that differ only
  // in these characters share a remembered folder.
  title.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  return QStringLiteral("folders/") + title;
}

}  // namespace

WindowMemory::WindowMemory(MyHomePageState& page, QObject* parent)
    : QObject(parent),
      page_(&page),
      settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("korbi-link"),
                QStringLiteral("korbi-link")) {
  ExportDetails details = exportDetails();
  // A number edited by hand beyond its range is not taken; the rest of the details are.
  if (!withinRange(details.declination, kDeclinationRange)) details.declination = 0;
  if (!withinRange(details.waterLevel, kWaterLevelRange)) details.waterLevel = 0;
  // The result is ignored here, so both numbers have to be brought into range first: one refused
  // number would cost the page the names as well.
  page.setExportDetails(QString::fromStdString(details.cave), QString::fromStdString(details.team),
                        details.declination, details.waterLevel);
}

std::optional<QRect> WindowMemory::geometry() const {
  const QRect rect = settings_.value(kGeometry).toRect();
  // A missing key reads as a null rectangle, which is not valid, so a first run ends here.
  if (!rect.isValid()) return std::nullopt;
  return rect;
}

void WindowMemory::setGeometry(const QRect& geometry) { settings_.setValue(kGeometry, geometry); }

int WindowMemory::currentTab() const { return settings_.value(kTab, 0).toInt(); }

void WindowMemory::setCurrentTab(int tab) {
  // An unchanged tab neither writes nor signals. With nothing stored the current tab is 0, so
  // setting 0 leaves the key absent.
  if (tab == currentTab()) return;
  settings_.setValue(kTab, tab);
  emit currentTabChanged();
}

QString WindowMemory::folderFor(const QString& dialogTitle) const {
  return settings_.value(folderKey(dialogTitle)).toString();
}

void WindowMemory::setFolderFor(const QString& dialogTitle, const QString& folder) {
  settings_.setValue(folderKey(dialogTitle), folder);
}

QStringList WindowMemory::commandHistory() const {
  return settings_.value(kHistory).toStringList();
}

void WindowMemory::setCommandHistory(const QStringList& lines) {
  settings_.setValue(kHistory, lines);
}

QString WindowMemory::lastCave() const { return settings_.value(kLastCave).toString(); }

void WindowMemory::setLastCave(const QString& folder) { settings_.setValue(kLastCave, folder); }

bool WindowMemory::applyExportDetails(const QString& cave, const QString& team, double declination,
                                      double waterLevel) {
  // The page judges first; writing before this would keep details it had refused.
  if (!page_->setExportDetails(cave, team, declination, waterLevel)) return false;
  settings_.setValue(kCave, cave);
  settings_.setValue(kTeam, team);
  settings_.setValue(kDeclination, declination);
  settings_.setValue(kWaterLevel, waterLevel);
  return true;
}

ExportDetails WindowMemory::exportDetails() const {
  ExportDetails details;
  details.cave = settings_.value(kCave).toString().toStdString();
  details.team = settings_.value(kTeam).toString().toStdString();
  // A missing key gives 0.0, and so does text that is not a number.
  details.declination = settings_.value(kDeclination, 0.0).toDouble();
  details.waterLevel = settings_.value(kWaterLevel, 0.0).toDouble();
  return details;
}

}  // namespace korbi
