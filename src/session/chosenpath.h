#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "session/folderdialog.h"
#include "session/opendialog.h"
#include "session/savedialog.h"

namespace korbi {

// Asks the user for a path with `dialog` under `title`: the path chosen, or nothing when there is
// no dialog to ask or the user cancelled or chose no name.
QCoro::Task<std::optional<QString>> chosenPath(SaveFileDialog* dialog, QString title);
QCoro::Task<std::optional<QString>> chosenPath(OpenFileDialog* dialog, QString title);
QCoro::Task<std::optional<QString>> chosenPath(FolderDialog* dialog, QString title);

}  // namespace korbi
