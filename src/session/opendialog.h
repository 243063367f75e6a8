#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace korbi {

// Asks the user for an existing file to open. The window answers with the native dialog, the
// tests with a path chosen beforehand; an empty optional means the user cancelled.
class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;
  virtual QCoro::Task<std::optional<QString>> getOpenPath(QString title) = 0;
};

}  // namespace korbi
