#pragma once

#include <QObject>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <optional>

#include "presentation/caveexport.h"

namespace korbi {

class MyHomePageState;

// What the window keeps between runs in the user's settings of korbi-link: its place on screen,
// the tab shown, the folder of each file dialog, the trip details of the exports, the command
// lines sent and the cave open last. The trip details reach the page when this is made and whenever
// they change.
class WindowMemory : public QObject {
  Q_OBJECT
  Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
 public:
  explicit WindowMemory(MyHomePageState& page, QObject* parent = nullptr);

  std::optional<QRect> geometry() const;
  void setGeometry(const QRect& geometry);
  int currentTab() const;
  void setCurrentTab(int tab);
  // The folder a file dialog with this title showed last; empty before its first use.
  QString folderFor(const QString& dialogTitle) const;
  void setFolderFor(const QString& dialogTitle, const QString& folder);
  QStringList commandHistory() const;
  void setCommandHistory(const QStringList& lines);
  // The folder of the cave open last, reopened at the next start; empty when none.
  QString lastCave() const;
  void setLastCave(const QString& folder);

  // Gives the trip details to the page and keeps them; false, and nothing kept, when the page
  // refuses a number out of its range.
  Q_INVOKABLE bool applyExportDetails(const QString& cave, const QString& team, double declination,
                                      double waterLevel);
  ExportDetails exportDetails() const;

 signals:
  void currentTabChanged();

 private:
  MyHomePageState* page_;
  QSettings settings_;
};

}  // namespace korbi
