/*
 * Prepares one section for display as a table, a plan and a profile. Opening a card or showing a
 * section passes through fill, which walks the shots once and builds the rows, both station lists,
 * the leg flags and the header texts inside a single model reset. A corrected section takes the
 * same path, with marks supplying its flags, dropped shots and station names. The selection is a
 * row number kept outside the rows, so it is settled after each fill, and sectionChanged comes
 * last, when everything it announces is in place.
 */
#include "window/sectionviewmodel.h"

#include <QMetaEnum>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/exportsurvey.h"
#include "geometry/legchecks.h"
#include "window/sectioncardmodel.h"

namespace korbi {
namespace {

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }
QString metres(double value) { return fixed(value, 2) + QStringLiteral(" m"); }
// A plus sign is added only if the rounded text isn't zero: 1.5 gives "+1.50", but 0.004 gives
// "0.00". Negative values already carry their minus sign.
QString signedFixed(double value) {
  const QString text = fixed(value, 2);
  return value > 0 && text != QLatin1String("0.00") ? QLatin1Char('+') + text : text;
}
// Angles are stored as whole tenths of a degree, so 1234 becomes "123.4".
QString tenths(std::int64_t value) { return fixed(static_cast<double>(value) / 10.0, 1); }
QString latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// What each kind of shot is, as the legend and the Kind cells' tips say it.
QString kindMeaning(TypeShot kind) {
  switch (kind) {
    case TypeShot::STD:
      return QStringLiteral("an ordinary survey leg");
    case TypeShot::CSA:
      return QStringLiteral("a cross-section shot, side A");
    case TypeShot::CSB:
      return QStringLiteral("a cross-section shot, side B");
    case TypeShot::EOC:
      return QStringLiteral("the end of the section");
  }
  return {};
}

// The stations of a section under its survey name: "A01.0" to "A01.N".
QStringList stationsOf(const std::string& survey, std::size_t shots) {
  QStringList names;
  for (std::size_t k = 0; k <= shots; ++k)
    names << latin1(survey) + QLatin1Char('.') + QString::number(k);
  return names;
}

QString plural(std::size_t count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// A leg's horizontal extent: none when its depth change exceeds its length.
double horizontalLength(const Shot& shot) {
  const double change = shot.depthOut - shot.depthIn;
  if (std::abs(change) > std::abs(shot.length)) return 0.0;
  return std::sqrt(shot.length * shot.length - change * change);
}

}  // namespace

SectionViewModel::SectionViewModel(const SectionCardModel& cards, QObject* parent)
    : QAbstractListModel(parent), cards_(&cards) {}

int SectionViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SectionViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case CellsRole:
      return row.cells;
    case FlaggedRole:
      return row.flagged;
    case DroppedRole:
      return row.dropped;
    // The columns go out as plain integers in a variant list, which QML can compare with the
    // Column enum values.
    case CorrectedColumnsRole: {
      QVariantList columns;
      for (const Column column : row.corrected) columns.append(static_cast<int>(column));
      return columns;
    }
    case CorrectionTextRole:
      return row.correctionText;
    case TipsRole:
      return row.tips;
    default:
      return {};
  }
}

QHash<int, QByteArray> SectionViewModel::roleNames() const {
  return {{CellsRole, "cells"},
          {FlaggedRole, "flagged"},
          {DroppedRole, "dropped"},
          {CorrectedColumnsRole, "correctedColumns"},
          {CorrectionTextRole, "correctionText"},
          {TipsRole, "tips"}};
}

// Entries stand in display order, which has to follow the Column enum because cells are indexed by
// it. The assertion below checks only their number, so a swapped pair would still compile. The
// name given to QML comes from the enum key, not from the title.
QVariantList SectionViewModel::columns() {
  struct Shown {
    Column column;
    const char* title;
    int width;
    QString tip;
  };
  const Shown shown[] = {
      {Index, "#", 40, QStringLiteral("The row's count from 1; a leg is named by its stations")},
      {From, "From", 84, {}},
      {To, "To", 84, {}},
      {Kind, "Kind", 52, kindLegend()},
      {Length, "Length (m)", 84, {}},
      {HeadingIn, "Heading in (\u00b0)", 104, {}},
      {HeadingOut, "Heading out (\u00b0)", 112, {}},
      {PitchIn, "Pitch in (\u00b0)", 92, {}},
      {PitchOut, "Pitch out (\u00b0)", 100, {}},
      {DepthIn, "Depth in (m)", 96, {}},
      {DepthOut, "Depth out (m)", 104, {}},
      {DepthChange, "Depth change (m)", 124, QStringLiteral("Depth out minus depth in")},
      {Horizontal, "Horizontal (m)", 104, {}},
      {Flags, "Flags", 320, QStringLiteral("The checks the leg fails, and what a cave corrected")},
  };
  static_assert(std::size(shown) == kColumnCount);
  const QMetaEnum names = QMetaEnum::fromType<Column>();
  QVariantList list;
  for (const Shown& column : shown) {
    list.append(
        QVariantMap{{QStringLiteral("name"), QLatin1String(names.valueToKey(column.column))},
                    {QStringLiteral("title"), QString::fromUtf8(column.title)},
                    {QStringLiteral("width"), column.width},
                    {QStringLiteral("tip"), column.tip}});
  }
  return list;
}

QString SectionViewModel::kindLegend() {
  QStringList parts;
  for (const TypeShot kind : {TypeShot::STD, TypeShot::CSA, TypeShot::CSB, TypeShot::EOC})
    parts << QString::fromLatin1(nameOf(kind)) + QStringLiteral(": ") + kindMeaning(kind);
  return parts.join(QStringLiteral("  \u00b7  "));
}

// The shared pointer is copied out of the card, so the open section stays alive even if the card
// model is cleared afterwards.
void SectionViewModel::open(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= cards_->cards().size()) return;
  show(cards_->cards()[static_cast<std::size_t>(index)].section, index);
}

// Reads the list that fill stores, so that list must be set before the rows are built.
QString SectionViewModel::stationName(int number) const {
  return number >= 0 && number < stations_.size() ? stations_.at(number) : QString();
}

// Starts just after the given leg and tries every row once, the leg itself last. With 5 rows and
// leg 3 the order is 4, 0, 1, 2, 3, so a sole match returns itself. A negative leg starts at row
// 0. With no rows the loop never runs, which also avoids a modulo by zero.
int SectionViewModel::nextRow(int leg, bool (*matches)(const Row& row)) const {
  const int rows = rowCount();
  for (int step = 1; step <= rows; ++step) {
    const int row = ((leg < 0 ? -1 : leg) + step) % rows;
    if (matches(rows_[static_cast<std::size_t>(row)])) return row;
  }
  return -1;
}

int SectionViewModel::nextFlaggedLeg(int leg) const {
  return nextRow(leg, [](const Row& row) { return row.flagged; });
}

// Looks at the correction text, not at the corrected columns, so a shot that has only a text is
// found too.
int SectionViewModel::nextCorrectedLeg(int leg) const {
  return nextRow(leg, [](const Row& row) { return !row.correctionText.isEmpty(); });
}

QString SectionViewModel::selectedDetail() const {
  if (selectedLeg_ < 0) return {};
  const Row& row = rows_[static_cast<std::size_t>(selectedLeg_)];
  const QString from = row.cells.at(From);
  // An empty From cell tells a row that joins no stations from a leg. Both station names go into
  // one arg call, so a percent sequence inside the first is not taken for a placeholder.
  QString text = from.isEmpty()
                     ? QStringLiteral("Row %1 (the closing mark, no leg)").arg(row.cells.at(Index))
                     : QStringLiteral("Leg %1-%2").arg(from, row.cells.at(To));
  const QString flags = row.cells.at(Flags);
  return text + QStringLiteral(": ") +
         (flags.isEmpty() ? QStringLiteral("passes every check") : flags);
}

// Closing twice is harmless: without a section no reset or signal is sent.
void SectionViewModel::close() {
  if (!section_) return;
  beginResetModel();
  section_.reset();
  cardIndex_ = -1;
  rows_.clear();
  plan_.clear();
  profile_.clear();
  legs_.clear();
  endResetModel();
  setSelectedLeg(-1);
  emit sectionChanged();
}

void SectionViewModel::show(std::shared_ptr<const Section> section, int cardIndex) {
  // The survey's name as the exports give it, which depends on the sections before it.
  SectionList list;
  // Every card's section goes into the list, even though one is shown, because its survey name can
  // depend on the others. A section without a card is named as the only one in its list.
  const auto& cards = cards_->cards();
  const bool carded = cardIndex >= 0 && static_cast<std::size_t>(cardIndex) < cards.size();
  if (carded) {
    for (const SectionCardData& card : cards) list.sections.push_back(card.section);
  } else {
    list.sections.push_back(section);
  }
  const std::string survey = surveyNamesFor(list)[carded ? cardIndex : 0];
  // The shot count is read here, before the next line moves the section away.
  QStringList stations = stationsOf(survey, section->shots.size());
  fill(std::move(section), cardIndex, nullptr, std::move(stations));
  selectedLeg_ = -1;
  emit selectedLegChanged();
  emit sectionChanged();
}

void SectionViewModel::showCorrected(std::shared_ptr<const Section> section, SectionMarks marks) {
  const int selected = selectedLeg_;
  QStringList stations = std::move(marks.stations);
  fill(std::move(section), -1, &marks, std::move(stations));
  // Clearing the field first makes setSelectedLeg see a change for the same row number, so
  // selectedDetail is read again from the corrected row.
  selectedLeg_ = -1;
  setSelectedLeg(selected);
  emit sectionChanged();
}

// Null marks mean a section as recorded, whose flags are computed here. The whole body runs
// between beginResetModel and endResetModel, so views don't read half-built rows.
void SectionViewModel::fill(std::shared_ptr<const Section> section, int cardIndex,
                            const SectionMarks* marks, QStringList stations) {
  beginResetModel();
  section_ = std::move(section);
  cardIndex_ = cardIndex;
  stations_ = std::move(stations);
  const Section& s = *section_;
  std::vector<LegFlag> flags = marks ? marks->flags : flagsByShot(s);
  // Pads the flags with empty entries or cuts them to one per shot, so indexing by shot below
  // stays in range.
  flags.resize(s.shots.size());

  rows_.clear();
  legs_.clear();
  // Both drawings start with one station and gain one per shot, so shot i joins stations i and i +
  // 1, and back() is valid on the first pass. The profile begins at the first shot's depth in, or
  // at 0 without shots.
  plan_.assign(1, QPointF(0, 0));
  profile_.assign(1, QPointF(0, s.shots.empty() ? 0.0 : s.shots.front().depthIn));
  double length = 0.0;
  double horizontal = 0.0;
  double shallowest = s.shots.empty() ? 0.0 : s.shots.front().depthIn;
  double deepest = shallowest;
  flaggedCount_ = 0;
  for (std::size_t i = 0; i < s.shots.size(); ++i) {
    const Shot& shot = s.shots[i];
    const LegFlag& flag = flags[i];
    const double h = horizontalLength(shot);
    // Tenths of a degree to radians: 900 gives half of pi, so the leg runs due east by its
    // horizontal length. North is subtracted from y below because y grows downward on screen.
    const double angle = static_cast<double>(shot.headingOut) / 1800.0 * std::numbers::pi;
    const QPointF from = plan_.back();
    // Shots beyond the end of the marks, or without marks at all, count as kept and uncorrected.
    const ShotMark mark = marks && i < marks->shots.size() ? marks->shots[i] : ShotMark{};
    // The closing mark of a section carries no measurement; it ends where the last leg did, as a
    // dropped leg ends where it starts.
    const bool closing = isUncheckedEoc(shot) || mark.dropped;
    if (closing) {
      // A station is added even when nothing moves; skipping it would shift every later leg
      // against its stations.
      plan_.push_back(from);
      profile_.push_back(profile_.back());
    } else {
      plan_.emplace_back(from.x() + h * std::sin(angle), from.y() - h * std::cos(angle));
      profile_.emplace_back(profile_.back().x() + h, shot.depthOut);
      shallowest = std::min({shallowest, shot.depthIn, shot.depthOut});
      deepest = std::max({deepest, shot.depthIn, shot.depthOut});
    }
    // Only dropped shots are left out of the totals. This is a separate test from the one for
    // drawing, which also holds closing marks in place.
    if (!mark.dropped) {
      length += shot.length;
      horizontal += h;
    }
    const bool flagged = !flag.reasons.empty();
    if (flagged) ++flaggedCount_;
    legs_.push_back({flagged, flag.impossible});

    Row row;
    row.flagged = flagged;
    row.dropped = mark.dropped;
    row.corrected = mark.columns;
    row.correctionText = mark.text;
    QString flagText = QString::fromStdString(joinedReasons(flag));
    // The correction follows the failed checks in the same text, but does not make the row count
    // as flagged; only the reasons do.
    if (!flag.correction.empty()) {
      if (!flagText.isEmpty()) flagText += QStringLiteral("; ");
      flagText += QStringLiteral("corrected: ") + QString::fromStdString(flag.correction);
    }
    // A closing mark of length 0 joins no stations: it is no leg.
    const bool leg = !isClosingEoc(s, i);
    const auto received = [](std::int64_t value) {
      return QStringLiteral("As received: %1 (tenths of a degree)").arg(value);
    };
    row.cells.resize(kColumnCount);
    row.tips.resize(kColumnCount);
    row.cells[Index] = QString::number(i + 1);
    row.cells[From] = leg ? stationName(static_cast<int>(i)) : QString();
    row.cells[To] = leg ? stationName(static_cast<int>(i) + 1) : QString();
    row.cells[Kind] = QString::fromLatin1(nameOf(shot.typeShot));
    row.tips[Kind] = row.cells[Kind] + QStringLiteral(": ") + kindMeaning(shot.typeShot);
    row.cells[Length] = fixed(shot.length, 2);
    row.cells[HeadingIn] = tenths(shot.headingIn);
    row.cells[HeadingOut] = tenths(shot.headingOut);
    row.cells[PitchIn] = tenths(shot.pitchIn);
    row.tips[PitchIn] = received(shot.pitchIn);
    row.cells[PitchOut] = tenths(shot.pitchOut);
    row.tips[PitchOut] = received(shot.pitchOut);
    row.cells[DepthIn] = fixed(shot.depthIn, 2);
    row.cells[DepthOut] = fixed(shot.depthOut, 2);
    row.cells[DepthChange] = signedFixed(shot.depthOut - shot.depthIn);
    row.cells[Horizontal] = fixed(h, 2);
    row.cells[Flags] = flagText;
    row.tips[Flags] = flagText;
    rows_.push_back(std::move(row));
  }

  // The name may hold any code 0..127; Latin-1 keeps each byte one character.
  title_ = QString::fromLatin1(s.name.data(), static_cast<qsizetype>(s.name.size()));
  // Sixteen characters of an ISO date and time reach as far as the minutes.
  facts_ = {QString::fromStdString(s.date.isoDateTime()).left(16),
            s.direction == SurveyDirection::SURVEY_IN ? QStringLiteral("Direction in")
                                                      : QStringLiteral("Direction out"),
            plural(s.shots.size(), "shot", "shots"),
            QStringLiteral("Length ") + metres(length),
            QStringLiteral("Horizontal ") + metres(horizontal),
            QStringLiteral("Depth %1 to %2, greatest %3")
                .arg(fixed(shallowest, 2), fixed(deepest, 2), metres(deepest))};
  flaggedText_ = flaggedCount_ == 0 ? QStringLiteral("No flagged legs")
                                    : plural(static_cast<std::size_t>(flaggedCount_), "flagged leg",
                                             "flagged legs");
  endResetModel();
}

// A row that doesn't exist becomes -1, no selection. An unchanged value sends no signal, so a
// two-way binding settles instead of looping.
void SectionViewModel::setSelectedLeg(int leg) {
  if (leg < -1 || leg >= rowCount()) leg = -1;
  if (leg == selectedLeg_) return;
  selectedLeg_ = leg;
  emit selectedLegChanged();
}

}  // namespace korbi
