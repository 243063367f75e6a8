#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace korbi {

class MyHomePageState;

// One kept transfer as the recent-transfers menu shows it.
struct RecentTransfer {
  QString path;
  QString label;  // "2024-05-01 13:45:02  KRB-0001  3 sections  12.4 KB", marked when incomplete
  bool incomplete = false;
};

// The transfers the page has archived, newest first, read again from the archive folder each time
// the menu opens. The folder is listed on a worker thread; the rows change when it is done.
class TransferArchiveModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
 public:
  enum Role { LabelRole = Qt::UserRole + 1, PathRole, IncompleteRole };
  using UrlOpener = std::function<bool(const QUrl&)>;

  explicit TransferArchiveModel(MyHomePageState& page, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  bool empty() const { return rows_.empty(); }
  bool loading() const { return loading_; }
  const std::vector<RecentTransfer>& rows() const { return rows_; }

  // Lists the archive folder again; a refresh asked for while one runs follows it.
  Q_INVOKABLE void refresh();
  // Shows the archive folder in the desktop's file manager, creating it when missing; false when
  // archiving is off or the desktop refused.
  Q_INVOKABLE bool openFolder();
  // Tests replace the desktop's file manager.
  void setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

 signals:
  void emptyChanged();
  void loadingChanged();

 private:
  void show(std::vector<RecentTransfer> rows);

  MyHomePageState* page_;
  std::vector<RecentTransfer> rows_;
  UrlOpener opener_;
  bool loading_ = false;
  bool again_ = false;
};

}  // namespace korbi
