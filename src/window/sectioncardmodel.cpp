#include "sectioncardmodel.h"

#include <string>

#include "legchecks.h"
#include "sectionsvg.h"

namespace korbi {
namespace {

// QtSvg draws a circle whose centre is not a number at the origin and ends a polyline at such a
// point; the displayed copy keeps only the stations that have coordinates.
std::string sketchForDisplay(const std::string& svg) {
  if (svg.find("NaN") == std::string::npos) return svg;
  std::string shown;
  shown.reserve(svg.size());
  std::size_t at = 0;
  const std::string pointsStart = "<polyline points=\"";
  const std::size_t points = svg.find(pointsStart);
  if (points != std::string::npos) {
    const std::size_t first = points + pointsStart.size();
    const std::size_t end = svg.find('"', first);
    shown.append(svg, 0, first);
    std::string kept;
    for (std::size_t from = first; from < end;) {
      std::size_t space = svg.find(' ', from);
      if (space == std::string::npos || space > end) space = end;
      const std::string point = svg.substr(from, space - from);
      if (point.find("NaN") == std::string::npos) kept += (kept.empty() ? "" : " ") + point;
      from = space + 1;
    }
    shown += kept;
    at = end;
  }
  for (std::size_t circle = svg.find("<circle", at); circle != std::string::npos;
       circle = svg.find("<circle", at)) {
    shown.append(svg, at, circle - at);
    const std::size_t close = svg.find("/>", circle);
    if (close == std::string::npos) break;
    const std::string element = svg.substr(circle, close + 2 - circle);
    if (element.find("NaN") == std::string::npos) shown += element;
    at = close + 2;
  }
  shown.append(svg, at, std::string::npos);
  return shown;
}

}  // namespace

SectionCardData makeSectionCardData(std::shared_ptr<const Section> section, bool isNew) {
  SectionCardData card;
  card.isNew = isNew;
  card.flaggedLegs = static_cast<int>(checkLegs(*section).size());
  // The name may hold any code 0..127, NUL included; Latin-1 keeps each byte one character.
  card.name = QString::fromLatin1(section->name.data(), static_cast<qsizetype>(section->name.size()));
  card.subtitle = QStringLiteral("#") + QString::number(static_cast<qint64>(section->shots.size()) - 1);
  card.date = QString::fromStdString(section->date.isoDate());
  const std::string svg = sectionSvgText(*section);
  card.svgText = QString::fromStdString(svg);
  const QByteArray shown = QByteArray::fromStdString(sketchForDisplay(svg));
  card.svgSource =
      QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(shown.toBase64());
  card.section = std::move(section);
  return card;
}

int SectionCardModel::rowCount(const QModelIndex& parent) const {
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
    case IsNewRole: return card.isNew;
    case FlaggedLegsRole: return card.flaggedLegs;
    default: return {};
  }
}

QHash<int, QByteArray> SectionCardModel::roleNames() const {
  return {{NameRole, "name"},
          {SubtitleRole, "subtitle"},
          {DateRole, "date"},
          {SvgTextRole, "svgText"},
          {SvgSourceRole, "svgSource"},
          {IsNewRole, "isNew"},
          {FlaggedLegsRole, "flaggedLegs"}};
}

void SectionCardModel::clear() {
  if (cards_.empty()) return;
  beginResetModel();
  cards_.clear();
  endResetModel();
}

void SectionCardModel::append(std::shared_ptr<const Section> section, bool isNew) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  cards_.push_back(makeSectionCardData(std::move(section), isNew));
  endInsertRows();
}

}  // namespace korbi
