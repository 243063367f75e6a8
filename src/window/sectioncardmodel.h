#pragma once

#include <QAbstractListModel>
#include <QString>
#include <memory>
#include <vector>

#include "section.h"

namespace korbi {

// What a section card shows, computed once when the section is decoded: sections never change
// afterwards, and the page rebuilds on every console line.
struct SectionCardData {
  std::shared_ptr<const Section> section;
  QString name;
  QString subtitle;  // "#" and the count of shots minus one
  QString date;      // yyyy-MM-dd
  QString svgText;   // the sketch document, exactly as built
  QString svgSource; // data URL for an image, stations without coordinates left out
  bool isNew = false;  // not in the previous transfer of the same instrument
  int flaggedLegs = 0; // legs that fail a leg check
};

SectionCardData makeSectionCardData(std::shared_ptr<const Section> section, bool isNew = false);

class SectionCardModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    SubtitleRole,
    DateRole,
    SvgTextRole,
    SvgSourceRole,
    IsNewRole,
    FlaggedLegsRole,
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void clear();
  void append(std::shared_ptr<const Section> section, bool isNew = false);
  const std::vector<SectionCardData>& cards() const { return cards_; }

 private:
  std::vector<SectionCardData> cards_;
};

}  // namespace korbi
