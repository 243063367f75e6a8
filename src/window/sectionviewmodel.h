#pragma once

#include <QAbstractListModel>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <vector>

#include "geometry/legchecks.h"
#include "survey/section.h"

namespace korbi {

class SectionCardModel;

// One leg of the open section as its drawings need it: the stations it joins are `leg` and
// `leg + 1` in the station lists.
struct ViewLeg {
  bool flagged = false;
  bool impossible = false;  // drawn vertical: no horizontal extent
};

// What a cave corrected on one shot, for its row in the table: the shot shown carries the
// corrected readings already.
struct ShotMark {
  bool dropped = false;      // left out: its two stations are one point
  std::vector<int> columns;  // the columns of the table whose readings were replaced
  QString text;              // the readings as recorded, the reasons and when, for the hover
};

// A section as a cave corrects it: the leg checks of the corrected legs (saying what was
// corrected), and a mark per shot.
struct SectionMarks {
  std::vector<LegFlag> flags;
  std::vector<ShotMark> shots;
};

// Everything the section page shows of one section, computed once when it opens: the header's
// texts, the stations of the plan (east, south: north up on screen) and of the profile (distance
// run, depth: depth grows downward), and one table row per shot.
class SectionViewModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY sectionChanged)
  Q_PROPERTY(int cardIndex READ cardIndex NOTIFY sectionChanged)
  Q_PROPERTY(QString title READ title NOTIFY sectionChanged)
  Q_PROPERTY(QStringList facts READ facts NOTIFY sectionChanged)
  Q_PROPERTY(QString flaggedText READ flaggedText NOTIFY sectionChanged)
  Q_PROPERTY(int flaggedCount READ flaggedCount NOTIFY sectionChanged)
  Q_PROPERTY(QStringList columns READ columns CONSTANT)
  Q_PROPERTY(QVariantList columnWidths READ columnWidths CONSTANT)
  Q_PROPERTY(int selectedLeg READ selectedLeg WRITE setSelectedLeg NOTIFY selectedLegChanged)

 public:
  enum Role {
    CellsRole = Qt::UserRole + 1,
    FlaggedRole,
    DroppedRole,           // bool
    CorrectedColumnsRole,  // the columns holding corrected readings, as a list of numbers
    CorrectionTextRole,    // "" for a shot as recorded
  };

  explicit SectionViewModel(const SectionCardModel& cards, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Opens the section of the card at `index`; nothing happens for an index without a card.
  Q_INVOKABLE void open(int index);
  Q_INVOKABLE void close();
  // Shows a section that has no card (benchmarks and tests).
  void show(std::shared_ptr<const Section> section, int cardIndex = -1);
  // Shows a section with its corrections marked: `section` holds the corrected readings, and
  // `marks` replaces the leg checks it would get as recorded. The selected leg stays selected.
  void showCorrected(std::shared_ptr<const Section> section, SectionMarks marks);

  bool isOpen() const { return section_ != nullptr; }
  int cardIndex() const { return cardIndex_; }
  QString title() const { return title_; }
  // Date and time, direction, shots, total length, horizontal length, depths.
  QStringList facts() const { return facts_; }
  QString flaggedText() const { return flaggedText_; }
  int flaggedCount() const { return flaggedCount_; }
  QStringList columns() const;
  QVariantList columnWidths() const;
  int selectedLeg() const { return selectedLeg_; }
  void setSelectedLeg(int leg);

  const std::vector<QPointF>& planStations() const { return plan_; }
  const std::vector<QPointF>& profileStations() const { return profile_; }
  const std::vector<ViewLeg>& legs() const { return legs_; }

 signals:
  void sectionChanged();
  void selectedLegChanged();

 private:
  struct Row {
    QStringList cells;
    bool flagged = false;
    ShotMark mark;
  };

  void fill(std::shared_ptr<const Section> section, int cardIndex, const SectionMarks* marks);

  const SectionCardModel* cards_;
  std::shared_ptr<const Section> section_;
  int cardIndex_ = -1;
  QString title_;
  QStringList facts_;
  QString flaggedText_;
  int flaggedCount_ = 0;
  int selectedLeg_ = -1;
  std::vector<QPointF> plan_;
  std::vector<QPointF> profile_;
  std::vector<ViewLeg> legs_;
  std::vector<Row> rows_;
};

}  // namespace korbi
