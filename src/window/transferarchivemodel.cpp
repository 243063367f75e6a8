/*
 * Lists the transfers kept in the archive folder as rows for a QML view, and opens that folder on
 * the desktop. A refresh reads the folder on a worker thread, and the finished signal brings the
 * rows back to the model's thread, where show swaps them in. The rows are touched on that thread
 * alone, so they need no lock. Two flags keep it to one read at a time.
 */
#include "window/transferarchivemodel.h"

#include <QDesktopServices>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <system_error>
#include <utility>

#include "archive/transferarchive.h"
#include "base/fileio.h"
#include "session/myhomepagestate.h"

namespace korbi {
namespace {

// "812 B", "12.4 KB", "3.1 MB".
QString byteSizeText(std::size_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  const double kilobytes = static_cast<double>(bytes) / 1024.0;
  if (kilobytes < 1024.0) return QStringLiteral("%1 KB").arg(kilobytes, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(kilobytes / 1024.0, 0, 'f', 1);
}

// The rows of the archive in `folder`; none when it cannot be read.
std::vector<RecentTransfer> recentTransfers(const std::filesystem::path& folder) {
  std::vector<RecentTransfer> rows;
  // Caught on the worker, as an exception that left it would be thrown again by result() in the
  // finished handler.
  try {
    for (const ArchivedTransfer& kept : listArchive(folder)) {
      RecentTransfer row;
      row.path = QString::fromStdString(kept.path.string());
      row.incomplete = !kept.complete;
      QStringList parts{
          QString::fromStdString(kept.readAt.isoDateTime()),
          kept.serial.empty() ? QStringLiteral("unknown") : QString::fromStdString(kept.serial)};
      // A problem takes the place of the section count and size. Being incomplete is noted
      // separately, so a row can show both.
      if (kept.problem.empty()) {
        parts << (kept.sections == 1 ? QStringLiteral("1 section")
                                     : QStringLiteral("%1 sections").arg(kept.sections))
              << byteSizeText(kept.bytes);
      } else {
        parts << QString::fromStdString(kept.problem);
      }
      if (row.incomplete) parts << QStringLiteral("incomplete");
      row.label = parts.join(QStringLiteral("  \u00b7  "));
      rows.push_back(std::move(row));
    }
  } catch (const std::exception&) {
    // A folder that cannot be read offers nothing to reopen.
  }
  return rows;
}

}  // namespace

TransferArchiveModel::TransferArchiveModel(MyHomePageState& page, QObject* parent)
    : QAbstractListModel(parent),
      page_(&page),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

int TransferArchiveModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransferArchiveModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RecentTransfer& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case LabelRole:
      return row.label;
    case PathRole:
      return row.path;
    case IncompleteRole:
      return row.incomplete;
    default:
      return {};
  }
}

QHash<int, QByteArray> TransferArchiveModel::roleNames() const {
  return {{LabelRole, "label"}, {PathRole, "path"}, {IncompleteRole, "incomplete"}};
}

void TransferArchiveModel::refresh() {
  // Requests during a read collapse into one further read, so changes the running one may have
  // missed are still picked up.
  if (loading_) {
    again_ = true;
    return;
  }
  const auto folder = page_->archiveFolder();
  if (!folder) {
    show({});
    return;
  }
  loading_ = true;
  emit loadingChanged();
  auto* watcher = new QFutureWatcher<std::vector<RecentTransfer>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    // Cleared before the rows are shown and before the repeat below, which would otherwise take
    // the early return in refresh.
    loading_ = false;
    show(watcher->result());
    emit loadingChanged();
    // The flag is reset as it is read, or each finished read would start another.
    if (std::exchange(again_, false)) refresh();
  });
  // Set after the connection, so a read that ends quickly cannot finish unheard. The task owns a
  // copy of the path and uses nothing of the model, so it shares no state with this thread.
  watcher->setFuture(QtConcurrent::run([folder = *folder] { return recentTransfers(folder); }));
}

void TransferArchiveModel::show(std::vector<RecentTransfer> rows) {
  // Noted before the rows are replaced, so that emptyChanged is sent just when the list goes from
  // empty to filled or back.
  const bool wasEmpty = rows_.empty();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (wasEmpty != rows_.empty()) emit emptyChanged();
}

bool TransferArchiveModel::openFolder() {
  const auto folder = page_->archiveFolder();
  if (!folder) return false;
  // With an error code create_directories does not throw, and a folder that already exists is no
  // error.
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  return opener_(QUrl::fromLocalFile(QString::fromStdString(folder->string())));
}

}  // namespace korbi
