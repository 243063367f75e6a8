#include "session/chosenpath.h"

#include <utility>

namespace korbi {
namespace {

template <typename Dialog>
QCoro::Task<std::optional<QString>> ask(Dialog* dialog,
                                        QCoro::Task<std::optional<QString>> (Dialog::*get)(QString),
                                        QString title) {
  if (!dialog) co_return std::nullopt;
  std::optional<QString> chosen = co_await (dialog->*get)(std::move(title));
  if (!chosen || chosen->isEmpty()) co_return std::nullopt;
  co_return chosen;
}

}  // namespace

QCoro::Task<std::optional<QString>> chosenPath(SaveFileDialog* dialog, QString title) {
  return ask(dialog, &SaveFileDialog::getSavePath, std::move(title));
}

QCoro::Task<std::optional<QString>> chosenPath(OpenFileDialog* dialog, QString title) {
  return ask(dialog, &OpenFileDialog::getOpenPath, std::move(title));
}

QCoro::Task<std::optional<QString>> chosenPath(FolderDialog* dialog, QString title) {
  return ask(dialog, &FolderDialog::getFolder, std::move(title));
}

}  // namespace korbi
