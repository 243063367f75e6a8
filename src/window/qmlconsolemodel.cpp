#include "qmlconsolemodel.h"

namespace korbi {

int ConsoleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ConsoleModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return lines_.at(index.row());
}

void ConsoleModel::sync(const QStringList& lines) {
  const qsizetype known = lines_.size();
  // The page only ever appends lines; the last known line tells that nothing else happened.
  const bool appendedOnly =
      lines.size() >= known && (known == 0 || lines.at(known - 1) == lines_.at(known - 1));
  if (!appendedOnly) {
    beginResetModel();
    lines_ = lines;
    endResetModel();
    return;
  }
  if (lines.size() == known) return;
  beginInsertRows(QModelIndex(), static_cast<int>(known), static_cast<int>(lines.size() - 1));
  lines_ = lines;
  endInsertRows();
}

}  // namespace korbi
