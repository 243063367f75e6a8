#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "session/folderdialog.h"
#include "session/opendialog.h"
#include "session/savedialog.h"

namespace korbi {

// Asks the user for a path with `dialog` under `title`: the path chosen, or nothing when there is
// no dialog to ask or the user cancelled or chose no name.
QCoro::Task<std::optional<QString>> chosenPath(SaveFileDialog* dialog, QString title);
QCoro::Task<std::optional<QString>> chosenPath(OpenFileDialog* dialog, QString title);
QCoro::Task<std::optional<QString>> chosenPath(FolderDialog* dialog, QString title);
// The same for a save of a format with its extension: the path chosen as savedPathFor makes it.
QCoro::Task<std::optional<QString>> chosenPath(SaveFileDialog* dialog, SaveRequest request);

// The file a name typed in a save dialog stands for: blanks and dots at its end dropped
// ("first-dive." is "first-dive"), then `extension` appended unless the name ends with it in any
// letter case; a name ending with the extension of another file the program writes (.dmp,
// .xlsx, .svx, .th, .csv, .dat, .mak, .3d) has that one replaced ("mydive.svx" saved as Therion
// is "mydive.th"). Any other ending is part of the name ("scan.txt" is "scan.txt.dmp").
std::string savedPathFor(const std::string& chosen, std::string_view extension);

// A name for a file made of `text` (a section's or a cave's name): the characters no file name
// takes, or that a file manager shows badly, as "_"; "" when nothing is left.
QString fileNameOf(const QString& text);

}  // namespace korbi
