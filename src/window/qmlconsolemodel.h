#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <vector>

namespace korbi {

class SaveFileDialog;

// The console lines as a list model that only grows, so that a new line adds one card and the
// console keeps its scroll position (a plain list would be rebuilt and scrolled to its top). Each
// entry keeps the time it arrived.
class ConsoleModel : public QAbstractListModel {
  Q_OBJECT
  // Whether each entry shows its time, on screen and in a saved console.
  Q_PROPERTY(bool showTimes READ showTimes WRITE setShowTimes NOTIFY showTimesChanged)
 public:
  enum Role { TimeRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Takes the page's lines: the new ones at the end are inserted, anything else resets.
  void sync(const QStringList& lines);

  bool showTimes() const { return showTimes_; }
  void setShowTimes(bool show);

  // The console as text: every entry that is not empty, with its time when times are shown.
  QString text() const;
  // Writes text() to `path`; the reason when it could not.
  QString saveTo(const QString& path) const;
  Q_INVOKABLE void saveWithDialog();
  void setSaveFileDialog(SaveFileDialog* dialog) { saveDialog_ = dialog; }
  void setFailureHandler(std::function<void(const QString&)> handler) {
    onFailure_ = std::move(handler);
  }

 signals:
  void showTimesChanged();

 private:
  QStringList lines_;
  std::vector<QDateTime> times_;
  bool showTimes_ = false;
  SaveFileDialog* saveDialog_ = nullptr;
  std::function<void(const QString&)> onFailure_;
};

}  // namespace korbi
