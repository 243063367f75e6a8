/*
 * Builds the strings a card view shows for a survey section and serves them by role. A card is
 * made once, when its section is appended, so data() only hands out finished strings and never
 * draws. The SVG text and its base64 data URI come from one rendering and therefore agree.
 */
#include "sectioncardmodel.h"

#include "sectionsvg.h"

namespace korbi {

SectionCardData makeSectionCardData(std::shared_ptr<const Section> section) {
  SectionCardData card;
  // The name may hold any code 0..127, NUL included; Latin-1 keeps each byte one character.
  card.name = QString::fromLatin1(section->name.data(), static_cast<qsizetype>(section->name.size()));
  // One less than the shots: five give "#4". Casting to signed before subtracting makes an empty
  // section "#-1", not a huge unsigned number.
  card.subtitle = QStringLiteral("#") + QString::number(static_cast<qint64>(section->shots.size()) - 1);
  card.date = QString::fromStdString(section->date.isoDate());
  const std::string svg = sectionSvgText(*section);
  card.svgText = QString::fromStdString(svg);
  card.svgSource = QStringLiteral("data:image/svg+xml;base64,") +
                   QString::fromLatin1(QByteArray::fromStdString(svg).toBase64());
  // Moved last, because the lines above still read through the pointer.
  card.section = std::move(section);
  return card;
}

int SectionCardModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a card, and cards have no children.
  return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant SectionCardModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const SectionCardData& card = cards_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole: return card.name;
    case SubtitleRole: return card.subtitle;
    case DateRole: return card.date;
    case SvgTextRole: return card.svgText;
    case SvgSourceRole: return card.svgSource;
    default: return {};
  }
}

QHash<int, QByteArray> SectionCardModel::roleNames() const {
  return {{NameRole, "name"},
          {SubtitleRole, "subtitle"},
          {DateRole, "date"},
          {SvgTextRole, "svgText"},
          {SvgSourceRole, "svgSource"}};
}

void SectionCardModel::clear() {
  // An empty list needs no reset, which would make the views rebuild for nothing.
  if (cards_.empty()) return;
  beginResetModel();
  cards_.clear();
  endResetModel();
}

void SectionCardModel::append(std::shared_ptr<const Section> section) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  cards_.push_back(makeSectionCardData(std::move(section)));
  endInsertRows();
}

}  // namespace korbi
