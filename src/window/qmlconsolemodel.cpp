#include "window/qmlconsolemodel.h"

#include <qcoro/qcorotask.h>

#include "base/fileio.h"
#include "session/chosenpath.h"

namespace korbi {
namespace {

QString timeText(const QDateTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

int ConsoleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ConsoleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole) return lines_.at(index.row());
  if (role == TimeRole) return timeText(times_[static_cast<std::size_t>(index.row())]);
  return {};
}

QHash<int, QByteArray> ConsoleModel::roleNames() const {
  return {{Qt::DisplayRole, "display"}, {TimeRole, "time"}};
}

void ConsoleModel::sync(const QStringList& lines) {
  const qsizetype known = lines_.size();
  const QDateTime now = QDateTime::currentDateTime();
  // The page only ever appends lines; the last known line tells that nothing else happened.
  const bool appendedOnly =
      lines.size() >= known && (known == 0 || lines.at(known - 1) == lines_.at(known - 1));
  if (!appendedOnly) {
    beginResetModel();
    lines_ = lines;
    times_.assign(static_cast<std::size_t>(lines.size()), now);
    endResetModel();
    return;
  }
  if (lines.size() == known) return;
  beginInsertRows(QModelIndex(), static_cast<int>(known), static_cast<int>(lines.size() - 1));
  lines_ = lines;
  times_.resize(static_cast<std::size_t>(lines.size()), now);
  endInsertRows();
}

void ConsoleModel::setShowTimes(bool show) {
  if (show == showTimes_) return;
  showTimes_ = show;
  emit showTimesChanged();
}

QString ConsoleModel::text() const {
  QString text;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    if (lines_.at(i).isEmpty()) continue;
    if (showTimes_) text += timeText(times_[static_cast<std::size_t>(i)]) + QLatin1Char(' ');
    text += lines_.at(i);
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  }
  return text;
}

QString ConsoleModel::saveTo(const QString& path) const {
  try {
    writeFileAtomically(path.toStdString(), text().toStdString());
  } catch (const std::exception& error) {
    return QStringLiteral("Could not save %1: %2").arg(path, QString::fromUtf8(error.what()));
  }
  return {};
}

void ConsoleModel::saveWithDialog() {
  [](ConsoleModel* self) -> QCoro::Task<> {
    SaveRequest request;
    request.title = QStringLiteral("Save console");
    request.name = QStringLiteral("console.txt");
    request.filters = QStringList{QStringLiteral("Text files (*.txt)")};
    const auto chosen = co_await chosenPath(self->saveDialog_, std::move(request));
    if (!chosen) co_return;
    const QString problem = self->saveTo(*chosen);
    if (!problem.isEmpty() && self->onFailure_) self->onFailure_(problem);
  }(this);
}

}  // namespace korbi
