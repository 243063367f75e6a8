#include "window/nativesavefiledialog.h"

#include <qcoro/qcorosignal.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "window/windowmemory.h"

namespace korbi {
namespace {

// Shows the dialog window-modal for the whole application and answers with the chosen file, or
// nothing when it was cancelled or closed.
// `name` is offered in the dialog's name field, in the folder it opens in.
QCoro::Task<std::optional<QString>> askPath(QPointer<QFileDialog> dialog, WindowMemory* memory,
                                            QString name = {}) {
  const QString title = dialog->windowTitle();
  if (const QString folder = memory ? memory->folderFor(title) : QString(); !folder.isEmpty())
    dialog->setDirectory(folder);
  if (!name.isEmpty()) dialog->selectFile(name);
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  dialog->deleteLater();
  if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
  if (memory) memory->setFolderFor(title, QFileInfo(chosen.constFirst()).absolutePath());
  co_return chosen.constFirst();
}

}  // namespace

// Qt Quick's own file dialog of Qt 6.4 cannot name a new file in save mode, so the widget
// dialog serves, which the platform theme replaces by its native one where it has one.
QCoro::Task<std::optional<QString>> NativeSaveFileDialog::getSavePath(SaveRequest request) {
  auto* dialog = new QFileDialog(nullptr, request.title);
  dialog->setObjectName(QStringLiteral("saveFileDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (!request.filters.isEmpty())
    dialog->setNameFilters(request.filters + QStringList{QStringLiteral("All files (*)")});
  co_return co_await askPath(dialog, memory_, request.name);
}

QCoro::Task<std::optional<QString>> NativeOpenFileDialog::getOpenPath(QString title) {
  auto* dialog = new QFileDialog(nullptr, title);
  dialog->setObjectName(QStringLiteral("openFileDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters({QStringLiteral("Survey dumps (*.dmp)"), QStringLiteral("All files (*)")});
  co_return co_await askPath(dialog, memory_);
}

QCoro::Task<std::optional<QString>> NativeFolderDialog::getFolder(QString title) {
  auto* dialog = new QFileDialog(nullptr, title);
  dialog->setObjectName(QStringLiteral("folderDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  co_return co_await askPath(dialog, memory_);
}

}  // namespace korbi
