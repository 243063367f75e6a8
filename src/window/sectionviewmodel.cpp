#include "window/sectionviewmodel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/legchecks.h"
#include "window/sectioncardmodel.h"

namespace korbi {
namespace {

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }
QString metres(double value) { return fixed(value, 2) + QStringLiteral(" m"); }
QString signedFixed(double value) {
  const QString text = fixed(value, 2);
  return value > 0 && text != QLatin1String("0.00") ? QLatin1Char('+') + text : text;
}
QString tenths(std::int64_t value) { return fixed(static_cast<double>(value) / 10.0, 1); }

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
      return row.mark.dropped;
    case CorrectedColumnsRole: {
      QVariantList columns;
      for (const int column : row.mark.columns) columns.append(column);
      return columns;
    }
    case CorrectionTextRole:
      return row.mark.text;
    default:
      return {};
  }
}

QHash<int, QByteArray> SectionViewModel::roleNames() const {
  return {{CellsRole, "cells"},
          {FlaggedRole, "flagged"},
          {DroppedRole, "dropped"},
          {CorrectedColumnsRole, "correctedColumns"},
          {CorrectionTextRole, "correctionText"}};
}

QStringList SectionViewModel::columns() const {
  return {QStringLiteral("#"),
          QStringLiteral("Kind"),
          QStringLiteral("Length (m)"),
          QStringLiteral("Heading in (\u00b0)"),
          QStringLiteral("Heading out (\u00b0)"),
          QStringLiteral("Pitch in (as sent)"),
          QStringLiteral("Pitch out (as sent)"),
          QStringLiteral("Depth in (m)"),
          QStringLiteral("Depth out (m)"),
          QStringLiteral("Depth change (m)"),
          QStringLiteral("Horizontal (m)"),
          QStringLiteral("Flags")};
}

QVariantList SectionViewModel::columnWidths() const {
  return {40, 52, 84, 104, 112, 124, 130, 96, 104, 124, 104, 0};
}

void SectionViewModel::open(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= cards_->cards().size()) return;
  show(cards_->cards()[static_cast<std::size_t>(index)].section, index);
}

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
  fill(std::move(section), cardIndex, nullptr);
  selectedLeg_ = -1;
  emit selectedLegChanged();
  emit sectionChanged();
}

void SectionViewModel::showCorrected(std::shared_ptr<const Section> section, SectionMarks marks) {
  const int selected = selectedLeg_;
  fill(std::move(section), -1, &marks);
  selectedLeg_ = -1;
  setSelectedLeg(selected);
  emit sectionChanged();
}

void SectionViewModel::fill(std::shared_ptr<const Section> section, int cardIndex,
                            const SectionMarks* marks) {
  beginResetModel();
  section_ = std::move(section);
  cardIndex_ = cardIndex;
  const Section& s = *section_;
  std::vector<LegFlag> flags = marks ? marks->flags : flagsByShot(s);
  flags.resize(s.shots.size());

  rows_.clear();
  legs_.clear();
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
    const double angle = static_cast<double>(shot.headingOut) / 1800.0 * std::numbers::pi;
    const QPointF from = plan_.back();
    const ShotMark mark = marks && i < marks->shots.size() ? marks->shots[i] : ShotMark{};
    // The closing mark of a section carries no measurement; it ends where the last leg did, as a
    // dropped leg ends where it starts.
    const bool closing = isUncheckedEoc(shot) || mark.dropped;
    if (closing) {
      plan_.push_back(from);
      profile_.push_back(profile_.back());
    } else {
      plan_.emplace_back(from.x() + h * std::sin(angle), from.y() - h * std::cos(angle));
      profile_.emplace_back(profile_.back().x() + h, shot.depthOut);
      shallowest = std::min({shallowest, shot.depthIn, shot.depthOut});
      deepest = std::max({deepest, shot.depthIn, shot.depthOut});
    }
    if (!mark.dropped) {
      length += shot.length;
      horizontal += h;
    }
    const bool flagged = !flag.reasons.empty();
    if (flagged) ++flaggedCount_;
    legs_.push_back({flagged, flag.impossible});

    Row row;
    row.flagged = flagged;
    row.mark = mark;
    QString flagText = QString::fromStdString(joinedReasons(flag));
    if (!flag.correction.empty()) {
      if (!flagText.isEmpty()) flagText += QStringLiteral("; ");
      flagText += QStringLiteral("corrected: ") + QString::fromStdString(flag.correction);
    }
    row.cells = {QString::number(i + 1),
                 QString::fromLatin1(nameOf(shot.typeShot)),
                 fixed(shot.length, 2),
                 tenths(shot.headingIn),
                 tenths(shot.headingOut),
                 QString::number(shot.pitchIn),
                 QString::number(shot.pitchOut),
                 fixed(shot.depthIn, 2),
                 fixed(shot.depthOut, 2),
                 signedFixed(shot.depthOut - shot.depthIn),
                 fixed(h, 2),
                 flagText};
    rows_.push_back(std::move(row));
  }

  // The name may hold any code 0..127; Latin-1 keeps each byte one character.
  title_ = QString::fromLatin1(s.name.data(), static_cast<qsizetype>(s.name.size()));
  facts_ = {QString::fromStdString(s.date.isoDateTime()).left(16),
            s.direction == SurveyDirection::SURVEY_IN ? QStringLiteral("Surveyed in")
                                                      : QStringLiteral("Surveyed out"),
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

void SectionViewModel::setSelectedLeg(int leg) {
  if (leg < -1 || leg >= rowCount()) leg = -1;
  if (leg == selectedLeg_) return;
  selectedLeg_ = leg;
  emit selectedLegChanged();
}

}  // namespace korbi
