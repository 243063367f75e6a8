#pragma once

#include <QString>
#include <optional>

#include "opendialog.h"
#include "savedialog.h"

namespace korbi {

// The save dialog of the window: the platform's own where the platform theme offers one (the GTK
// theme does), Qt's file dialog otherwise. It blocks the window while it is open.
class NativeSaveFileDialog : public SaveFileDialog {
 public:
  QCoro::Task<std::optional<QString>> getSavePath(QString title) override;
};

// The open dialog of the window, native in the same way: an existing file, survey dumps offered
// first. It blocks the window while it is open.
class NativeOpenFileDialog : public OpenFileDialog {
 public:
  QCoro::Task<std::optional<QString>> getOpenPath(QString title) override;
};

}  // namespace korbi
