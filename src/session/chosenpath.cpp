/*
 * Turns a dialog's answer into a path the session can use, or into nothing. The chosenPath
 * overloads all end in one coroutine that awaits the dialog and folds a missing dialog, a cancel
 * and an empty answer into the same empty optional. Only a save whose request carries an extension
 * then passes through savedPathFor, while fileNameOf works apart from the dialogs on plain text.
 */
#include "session/chosenpath.h"

#include <array>
#include <utility>

#include "base/paths.h"

namespace korbi {
namespace {

template <typename Dialog, typename Question>
QCoro::Task<std::optional<QString>> ask(
    Dialog* dialog, QCoro::Task<std::optional<QString>> (Dialog::*get)(Question),
    Question question) {
  if (!dialog) co_return std::nullopt;
  std::optional<QString> chosen = co_await (dialog->*get)(std::move(question));
  if (!chosen || chosen->isEmpty()) co_return std::nullopt;
  co_return chosen;
}

// The files the program writes, whose extensions a save of another format replaces.
constexpr std::array<std::string_view, 8> kOwnExtensions{".dmp", ".xlsx", ".svx", ".th",
                                                         ".csv", ".dat",  ".mak", ".3d"};

}  // namespace

QCoro::Task<std::optional<QString>> chosenPath(SaveFileDialog* dialog, QString title) {
  return chosenPath(dialog, SaveRequest{std::move(title), {}, {}, {}});
}

QCoro::Task<std::optional<QString>> chosenPath(SaveFileDialog* dialog, SaveRequest request) {
  // Copied out before the request is moved into the dialog call, since it is needed again after
  // the wait.
  const std::string extension = request.extension.toStdString();
  std::optional<QString> chosen =
      co_await ask(dialog, &SaveFileDialog::getSavePath, std::move(request));
  if (!chosen || extension.empty()) co_return chosen;
  co_return QString::fromStdString(savedPathFor(chosen->toStdString(), extension));
}

QCoro::Task<std::optional<QString>> chosenPath(OpenFileDialog* dialog, QString title) {
  return ask(dialog, &OpenFileDialog::getOpenPath, std::move(title));
}

QCoro::Task<std::optional<QString>> chosenPath(FolderDialog* dialog, QString title) {
  return ask(dialog, &FolderDialog::getFolder, std::move(title));
}

std::string savedPathFor(const std::string& chosen, std::string_view extension) {
  const std::size_t nameStart = chosen.rfind('/') + 1;  // 0 without a folder
  std::string path = chosen;
  // A name that is nothing but dots and blanks stays as typed; the extension follows it.
  while (path.size() > nameStart + 1 && (path.back() == '.' || path.back() == ' ')) path.pop_back();
  const std::string lower = lowerCase(path);
  // Tested before the other extensions, so a name already in this format keeps its typed case:
  // "Dive.SVX" saved as ".svx" comes back unchanged.
  if (lower.ends_with(lowerCase(extension))) return path;
  for (const std::string_view other : kOwnExtensions) {
    // The strict size test leaves at least one character of the name: "a.svx" saved as ".th" gives
    // "a.th", but a bare ".svx" gives ".svx.th".
    if (path.size() > nameStart + other.size() && lower.ends_with(other)) {
      path.resize(path.size() - other.size());
      break;
    }
  }
  return path + std::string(extension);
}

QString fileNameOf(const QString& text) {
  QString name;
  for (const QChar c : text.trimmed()) {
    const bool refused = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull() ||
                         c.category() == QChar::Other_Control;
    // Replaced one for one, so "A/B" gives "A_B" and can't point into another folder.
    name += refused ? QLatin1Char('_') : c;
  }
  // A hidden file is no name to offer.
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  return name;
}

}  // namespace korbi
