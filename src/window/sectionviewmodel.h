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

struct SectionMarks;

// Everything the section page shows of one section, computed once when it opens: the header's
// texts, the stations of the plan (east, south: north up on screen) and of the profile (distance
// run, depth: depth grows downward), and one table row per shot. A station is named as the
// exports name it, "A01.4" (the survey's name, then its number from 0); a leg by its two
// stations.
class SectionViewModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY sectionChanged)
  Q_PROPERTY(int cardIndex READ cardIndex NOTIFY sectionChanged)
  Q_PROPERTY(QString title READ title NOTIFY sectionChanged)
  Q_PROPERTY(QStringList facts READ facts NOTIFY sectionChanged)
  Q_PROPERTY(QString flaggedText READ flaggedText NOTIFY sectionChanged)
  Q_PROPERTY(int flaggedCount READ flaggedCount NOTIFY sectionChanged)
  // The table's columns in order, each {name (its Column's key), title, width (the least,
  // in pixels), tip ("" for none)}.
  Q_PROPERTY(QVariantList columns READ columns CONSTANT)
  // The shot kinds the table shows, explained in one line.
  Q_PROPERTY(QString kindLegend READ kindLegend CONSTANT)
  Q_PROPERTY(int selectedLeg READ selectedLeg WRITE setSelectedLeg NOTIFY selectedLegChanged)
  // The selected leg in full: "A01.4-A01.5: " and every flag and correction of it; "" when no
  // leg is selected.
  Q_PROPERTY(QString selectedDetail READ selectedDetail NOTIFY selectedLegChanged)

 public:
  // The columns of the table, left to right. The table and its cells are addressed by these
  // names in C++ and in QML (SectionView.Length), never by their position.
  enum Column {
    Index,  // the row's count from 1
    From,   // the leg's stations: "A01.4"
    To,
    Kind,  // STD, CSA, CSB or EOC
    Length,
    HeadingIn,
    HeadingOut,
    PitchIn,  // degrees; the value as received in the cell's tip
    PitchOut,
    DepthIn,
    DepthOut,
    DepthChange,
    Horizontal,
    Flags,  // the failed checks and what a cave corrected
  };
  Q_ENUM(Column)
  static constexpr int kColumnCount = Flags + 1;

  enum Role {
    CellsRole = Qt::UserRole + 1,  // the texts, by Column
    FlaggedRole,
    DroppedRole,           // bool
    CorrectedColumnsRole,  // the columns holding corrected readings, as a list of Columns
    CorrectionTextRole,    // "" for a shot as recorded
    TipsRole,              // a tip per cell, by Column: "" for none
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
  // `marks` replaces the leg checks it would get as recorded and gives the stations' names. The
  // selected leg stays selected.
  void showCorrected(std::shared_ptr<const Section> section, SectionMarks marks);

  // "A01.4" for station `number` of the section shown, "" when it has none.
  Q_INVOKABLE virtual QString stationName(int number) const;
  // The first leg after `leg` (wrapping round) that is flagged, or whose readings a cave
  // corrected; -1 when none is.
  Q_INVOKABLE int nextFlaggedLeg(int leg) const;
  Q_INVOKABLE int nextCorrectedLeg(int leg) const;

  bool isOpen() const { return section_ != nullptr; }
  int cardIndex() const { return cardIndex_; }
  QString title() const { return title_; }
  // Date and time, direction, shots, total length, horizontal length, depths.
  QStringList facts() const { return facts_; }
  QString flaggedText() const { return flaggedText_; }
  int flaggedCount() const { return flaggedCount_; }
  static QVariantList columns();
  static QString kindLegend();
  int selectedLeg() const { return selectedLeg_; }
  void setSelectedLeg(int leg);
  QString selectedDetail() const;

  const std::vector<QPointF>& planStations() const { return plan_; }
  const std::vector<QPointF>& profileStations() const { return profile_; }
  const std::vector<ViewLeg>& legs() const { return legs_; }

 signals:
  void sectionChanged();
  void selectedLegChanged();

 private:
  struct Row {
    QStringList cells;  // by Column
    QStringList tips;   // by Column
    bool flagged = false;
    bool dropped = false;
    std::vector<Column> corrected;  // the columns whose readings a cave replaced
    QString correctionText;
  };

  void fill(std::shared_ptr<const Section> section, int cardIndex, const SectionMarks* marks,
            QStringList stations);
  int nextRow(int leg, bool (*matches)(const Row& row)) const;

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
  QStringList stations_;  // the name of each station
};

using ShotColumn = SectionViewModel::Column;

// What a cave corrected on one shot, for its row in the table: the shot shown carries the
// corrected readings already.
struct ShotMark {
  bool dropped = false;             // left out: its two stations are one point
  std::vector<ShotColumn> columns;  // the columns whose readings were replaced
  QString text;                     // the readings as recorded, the reasons and when, for the hover
};

// A section as a cave corrects it: the leg checks of the corrected legs (saying what was
// corrected), a mark per shot, and the cave's name of each station ("A01_2.3" after a split).
struct SectionMarks {
  std::vector<LegFlag> flags;
  std::vector<ShotMark> shots;
  QStringList stations;
};

}  // namespace korbi
