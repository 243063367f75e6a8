#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace korbi {

// The console lines as a list model that only grows, so that a new line adds one card and the
// console keeps its scroll position (a plain list would be rebuilt and scrolled to its top).
class ConsoleModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Takes the page's lines: the new ones at the end are inserted, anything else resets.
  void sync(const QStringList& lines);

 private:
  QStringList lines_;
};

}  // namespace korbi
