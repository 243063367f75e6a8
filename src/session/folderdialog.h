#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

namespace korbi {

// Asks the user for a folder. The window answers with the native dialog, the tests with a folder
// chosen beforehand; an empty optional means the user cancelled.
class FolderDialog {
 public:
  virtual ~FolderDialog() = default;
  virtual QCoro::Task<std::optional<QString>> getFolder(QString title) = 0;
};

}  // namespace korbi
