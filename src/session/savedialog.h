#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <optional>

namespace korbi {

// What a save dialog asks: its title, the name it offers ("A01.svx", "" for none), the extension
// of the format written (".svx": the path chosen ends with it, once) and the filters it offers
// ("Survex files (*.svx)"; every dialog also offers all files).
struct SaveRequest {
  QString title;
  QString name;
  QString extension;
  QStringList filters;
};

// Asks the user where to save a file. The window answers with the native dialog, the tests and
// the command line with a path chosen beforehand; an empty optional means the user cancelled.
class SaveFileDialog {
 public:
  virtual ~SaveFileDialog() = default;
  virtual QCoro::Task<std::optional<QString>> getSavePath(SaveRequest request) = 0;
};

}  // namespace korbi
