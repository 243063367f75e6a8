#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace korbi {

// Asks the user where to save a file. The window answers with the native dialog, the tests and
// the command line with a path chosen beforehand; an empty optional means the user cancelled.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  virtual QCoro::Task<std::optional<QString>> getSavePath(QString title) = 0;
};

}  // namespace korbi
