#pragma once

#include <QString>
#include <optional>

#include "session/folderdialog.h"
#include "session/opendialog.h"
#include "session/savedialog.h"

namespace korbi {

class WindowMemory;

// The save dialog of the window: the platform's own where the platform theme offers one (the GTK
// theme does), Qt's file dialog otherwise, with the name and the filters the request gives. It
// blocks the window while it is open.
class NativeSaveFileDialog : public SaveFileDialog {
 public:
  // With `memory`, each dialog opens in the folder it showed last (by its title).
  explicit NativeSaveFileDialog(WindowMemory* memory = nullptr) : memory_(memory) {}
  QCoro::Task<std::optional<QString>> getSavePath(SaveRequest request) override;

 private:
  WindowMemory* memory_;
};

// The open dialog of the window, native in the same way: an existing file, survey dumps offered
// first. It blocks the window while it is open.
class NativeOpenFileDialog : public OpenFileDialog {
 public:
  explicit NativeOpenFileDialog(WindowMemory* memory = nullptr) : memory_(memory) {}
  QCoro::Task<std::optional<QString>> getOpenPath(QString title) override;

 private:
  WindowMemory* memory_;
};

// The folder dialog of the window, native in the same way: an existing folder, or one made in
// the dialog. It blocks the window while it is open.
class NativeFolderDialog : public FolderDialog {
 public:
  explicit NativeFolderDialog(WindowMemory* memory = nullptr) : memory_(memory) {}
  QCoro::Task<std::optional<QString>> getFolder(QString title) override;

 private:
  WindowMemory* memory_;
};

}  // namespace korbi
