#pragma once

#include <QString>
#include <optional>

#include "savedialog.h"

namespace korbi {

// The save dialog of the window: the platform's own where the platform theme offers one (the GTK
// theme does), Qt's file dialog otherwise. It blocks the window while it is open.
class NativeSaveFileDialog : public SaveFileDialog {
 public:
  QCoro::Task<std::optional<QString>> getSavePath(QString title) override;
};

}  // namespace korbi
