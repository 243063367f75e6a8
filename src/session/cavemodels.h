#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

#include "cave/cave.h"

// The rows the Cave tab lists, as Qt list models whose roles carry texts ready to show: the
// surveys of the cave, its ties, its loops and likely blunders, and the corrections and notes of
// a leg or of a section about to be removed. The rows are plain values, worked out with the rest
// of a view of the cave away from the window's thread.
namespace korbi {

// One survey of the cave: a section, or a part split off one, each with its own details.
struct CaveSurveyRow {
  QString survey;   // "A01", "A01_2"
  QString section;  // the survey of the section it is part of: what Remove removes
  QString name;     // the section's name as recorded, escaped
  QString facts;    // "2019-05-10 09:00  ·  12 legs"
  QString details;  // "water 120.00 m  ·  decl. 2.5°  ·  Ana, Bo"
  QString marks;    // "1 correction  ·  2 notes", "" for none
  QString origin;   // "Split off A01 at A01.15 (a new dive)", "" for a section's own survey
  QString apart;    // why it is not joined to the fix, "" when it is
  double waterLevel = 0;
  double declination = 0;
  QString team;
  bool joined = true;     // joined to the fix (false too for one without legs)
  bool splitOff = false;  // made by a split: removed by taking the split back
  bool operator==(const CaveSurveyRow&) const = default;

  enum Role {
    Survey = Qt::UserRole + 1,
    Section,
    Name,
    Facts,
    Details,
    Marks,
    Origin,
    Apart,
    WaterLevel,
    Declination,
    Team,
    Joined,
    SplitOff
  };
  static QHash<int, QByteArray> roleNames();
  QVariant value(int role) const;
};

struct CaveTieRow {
  QString first;
  QString second;
  QString text;  // "A01.4 = A02.0"
  bool operator==(const CaveTieRow&) const = default;

  enum Role { First = Qt::UserRole + 1, Second, Text };
  static QHash<int, QByteArray> roleNames();
  QVariant value(int role) const;
};

// A loop of the report, worst first, in the words of `cave loops`.
struct CaveLoopRow {
  int number = 0;
  QString text;     // its line after "Loop N: "
  QString heading;  // "12.20%  13.34 m in 109.40 m"
  QString surveys;  // "A01, B01, A02"
  QString path;     // "A01.8-A01.10 = B01.0-B01.8 = A01.8"
  QString verdict;  // "BAD" or "good"
  bool bad = false;
  bool operator==(const CaveLoopRow&) const = default;

  enum Role { Number = Qt::UserRole + 1, Text, Heading, Surveys, Path, Verdict, Bad };
  static QHash<int, QByteArray> roleNames();
  QVariant value(int role) const;
};

// A likely blunder, most likely first, and the correction that would take its error out.
struct CaveSuspectRow {
  QString text;    // its line in `cave loops`
  QString survey;  // the leg's survey, and the station it starts from
  int leg = 0;
  CorrectionKind correction = CorrectionKind::Heading;
  double recorded = 0;   // the reading as the survey has it
  double suggested = 0;  // the value that closes the loops
  bool operator==(const CaveSuspectRow&) const = default;

  // `correction` is given as CaveSession's Correction.
  enum Role { Text = Qt::UserRole + 1, Survey, Leg, Correction, Recorded, Suggested };
  static QHash<int, QByteArray> roleNames();
  QVariant value(int role) const;
};

// A correction over the readings, by the leg or station it is on as the cave names it now.
struct CaveCorrectionRow {
  CorrectionKind kind = CorrectionKind::Drop;
  QString target;    // the leg ("A02.2"), or for a split the survey it made
  QString readings;  // "heading 12.0 -> 52.0", "dropped", "the split into B01end"
  QString reason;
  QString line;          // "A02.2: heading 12.0 -> 52.0 (read 40 degrees off)"
  QString takeBackText;  // "Take back heading 12.0 -> 52.0"
  bool operator==(const CaveCorrectionRow&) const = default;

  // `kind` is given as CaveSession's Correction.
  enum Role { Kind = Qt::UserRole + 1, Target, Readings, Reason, Line, TakeBackText };
  static QHash<int, QByteArray> roleNames();
  QVariant value(int role) const;
};

struct CaveNoteRow {
  QString station;  // "B02.2"
  NoteKind kind = NoteKind::Text;
  QString text;
  QString line;        // "B02.2 lead: low arch, going on"
  QString removeText;  // "Remove the note at B02.2"
  bool operator==(const CaveNoteRow&) const = default;

  // `kind` is given as CaveSession's Note.
  enum Role { Station = Qt::UserRole + 1, Kind, Text, Line, RemoveText };
  static QHash<int, QByteArray> roleNames();
  QVariant value(int role) const;
};

// A list of rows for QML, with the number of rows as a property.
class CaveListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  using QAbstractListModel::QAbstractListModel;
  int count() const { return rowCount(); }

 signals:
  void countChanged();
};

// The rows of one kind. New rows replace the old ones as changes of the rows that differ when
// there are as many, so a list keeps its place; otherwise as a reset.
template <typename Row>
class CaveRows : public CaveListModel {
 public:
  using CaveListModel::CaveListModel;

  const std::vector<Row>& rows() const { return rows_; }

  void setRows(std::vector<Row> rows) {
    if (rows == rows_) return;
    if (rows.size() != rows_.size()) {
      beginResetModel();
      rows_ = std::move(rows);
      endResetModel();
      emit countChanged();
      return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == rows_[i]) continue;
      rows_[i] = std::move(rows[i]);
      const QModelIndex at = index(static_cast<int>(i));
      emit dataChanged(at, at);
    }
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    return rows_[static_cast<std::size_t>(index.row())].value(role);
  }
  QHash<int, QByteArray> roleNames() const override { return Row::roleNames(); }

 private:
  std::vector<Row> rows_;
};

using CaveSurveyModel = CaveRows<CaveSurveyRow>;
using CaveTieModel = CaveRows<CaveTieRow>;
using CaveLoopModel = CaveRows<CaveLoopRow>;
using CaveSuspectModel = CaveRows<CaveSuspectRow>;
using CaveCorrectionModel = CaveRows<CaveCorrectionRow>;
using CaveNoteModel = CaveRows<CaveNoteRow>;

// "1 leg", "12 legs": a count and its noun, one or many.
QString countText(std::size_t count, const char* one, const char* many);

// The row of each correction of the section at `index` in the cave, in its order; `recorded` is
// the section as its transfer records it (nullptr: the readings are not said).
std::vector<CaveCorrectionRow> correctionRowsOf(const Cave& cave, std::size_t index,
                                                const Section* recorded);
std::vector<CaveNoteRow> noteRowsOf(const Cave& cave, std::size_t index);

}  // namespace korbi
