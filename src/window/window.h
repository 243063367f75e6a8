#pragma once

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;
class QWindow;

namespace korbi {

class CaveSectionView;
class CaveSession;
class ConsoleModel;
class MyHomePageState;
class NativeFolderDialog;
class NativeOpenFileDialog;
class NativeSaveFileDialog;
class SectionCardModel;
class SectionViewModel;
class SettingsBackup;
class CommandHistory;
class TransferArchiveModel;
class WindowMemory;

// Starts the window (the default mode) and runs it until it is closed.
int runWindow(int argc, char** argv);

// Before the application object exists: the native file dialogs need the GTK platform theme where
// no desktop chose one.
void prepareWindowEnvironment();

// After the application object exists: style, colours, locale and fonts of the window.
void configureWindowLook();

// Makes the window no larger than the space its screen leaves for windows, and moves it inside.
void fitToScreen(QWindow& window);

// The window of one page: its QML engine, the console lines and section cards it shows (following
// the page's signals) and the save and open dialogs it gives the page. It comes back where it was
// left, with the tab that was shown. The page must outlive it.
class KorbiWindow {
 public:
  explicit KorbiWindow(MyHomePageState& page);
  ~KorbiWindow();
  KorbiWindow(const KorbiWindow&) = delete;
  KorbiWindow& operator=(const KorbiWindow&) = delete;

  // Null when the QML could not be loaded.
  QQuickWindow* window() const;
  QQmlApplicationEngine& engine() { return *engine_; }
  SectionCardModel& sectionCards() { return *sectionCards_; }
  TransferArchiveModel& recentTransfers() { return *recentTransfers_; }
  WindowMemory& memory() { return *memory_; }
  SectionViewModel& sectionView() { return *sectionView_; }
  SettingsBackup& settingsBackup() { return *settingsBackup_; }
  CommandHistory& commandHistory() { return *commandHistory_; }
  ConsoleModel& console() { return *console_; }
  CaveSession& cave() { return *cave_; }
  CaveSectionView& caveSectionView() { return *caveSectionView_; }

 private:
  void restoreGeometry();

  MyHomePageState* page_;
  std::unique_ptr<WindowMemory> memory_;
  std::unique_ptr<ConsoleModel> console_;
  std::unique_ptr<SectionCardModel> sectionCards_;
  std::unique_ptr<TransferArchiveModel> recentTransfers_;
  std::unique_ptr<SectionViewModel> sectionView_;
  std::unique_ptr<NativeSaveFileDialog> saveDialog_;
  std::unique_ptr<NativeOpenFileDialog> openDialog_;
  std::unique_ptr<SettingsBackup> settingsBackup_;
  std::unique_ptr<CommandHistory> commandHistory_;
  std::unique_ptr<NativeFolderDialog> folderDialog_;
  std::unique_ptr<CaveSession> cave_;
  std::unique_ptr<CaveSectionView> caveSectionView_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
};

}  // namespace korbi
