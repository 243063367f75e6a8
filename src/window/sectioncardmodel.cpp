/*
 * Turns decoded sections into list rows and draws a small sketch for each. A row's texts are made
 * when it is appended, while its sketch is reached through an image address holding the row's key.
 * When Qt Quick requests that address, the provider parses the key, asks the model for an SVG
 * document, rasterises it and wraps the image in a texture factory. The stations are built on that
 * first request and kept in the row. Clearing the model makes old keys resolve to nothing, because
 * keys are not reused.
 */
#include "window/sectioncardmodel.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <algorithm>
#include <atomic>
#include <string>

#include "geometry/legchecks.h"
#include "presentation/sectionsvg.h"

namespace korbi {
namespace {

// The next card's sketch key, shared by every card model of the process: Qt's image cache is
// shared by them too.
std::atomic<quint64> nextSketchKey{1};

// QtSvg draws a circle whose centre is not a number at the origin and ends a polyline at such a
// point; the displayed copy keeps only the stations that have coordinates.
std::string sketchForDisplay(const std::string& svg) {
  // The usual case: without a missing coordinate the document is returned as it is.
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
      // A point is dropped whole if either coordinate is missing, so "0,0 NaN,NaN 5,5" becomes
      // "0,0 5,5" and the line joins the neighbours directly.
      if (point.find("NaN") == std::string::npos) kept += (kept.empty() ? "" : " ") + point;
      from = space + 1;
    }
    shown += kept;
    // Copying resumes at the closing quote, so the rest of the polyline element follows the
    // filtered points unchanged.
    at = end;
  }
  for (std::size_t circle = svg.find("<circle", at); circle != std::string::npos;
       circle = svg.find("<circle", at)) {
    // Text between circles is copied through; only a circle element that contains NaN is left out.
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
  card.name =
      QString::fromLatin1(section->name.data(), static_cast<qsizetype>(section->name.size()));
  // The size is made signed before the subtraction: 12 shots give "#11", and a section without
  // shots gives "#-1" instead of a huge wrapped number.
  card.subtitle =
      QStringLiteral("#") + QString::number(static_cast<qint64>(section->shots.size()) - 1);
  card.date = QString::fromStdString(section->date.isoDate());
  // Moved last, because every line above still reads the section.
  card.section = std::move(section);
  return card;
}

QByteArray sketchDocument(const std::vector<MapPoint>& sketch) {
  MapSurvey display;
  display.points = sketch;
  return QByteArray::fromStdString(sketchForDisplay(buildSVG(display)));
}

QImage renderSketch(const QByteArray& document, const QSize& requestedSize, QSize* naturalSize) {
  QSvgRenderer renderer(document);
  // An empty document, which is what an unknown key yields, is not valid SVG and ends here as a
  // null image.
  if (!renderer.isValid()) return {};
  const QSize natural = renderer.defaultSize();
  if (naturalSize) *naturalSize = natural;
  if (natural.isEmpty()) return {};
  // As an image with a source size and PreserveAspectFit scales an SVG file.
  QSize shown = natural;
  // A width or height of 0 or less means that side is not constrained. With both given the smaller
  // ratio wins: 200x100 asked to fit 100x100 has ratios 0.5 and 1.0, and becomes 100x50.
  if (requestedSize.width() > 0 || requestedSize.height() > 0) {
    double ratio = 0.0;
    if (requestedSize.width() > 0) ratio = double(requestedSize.width()) / natural.width();
    if (requestedSize.height() > 0) {
      const double heightRatio = double(requestedSize.height()) / natural.height();
      if (ratio == 0.0 || heightRatio < ratio) ratio = heightRatio;
    }
    shown = QSize(qRound(natural.width() * ratio), qRound(natural.height() * ratio));
  }
  QImage image(shown, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it must be cleared before anything is drawn over it.
  image.fill(Qt::transparent);
  {
    // The inner scope destroys the painter, which ends painting, before the image is returned.
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(shown)));
  }
  return image;
}

int SectionCardModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant SectionCardModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const SectionCardData& card = cards_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case NameRole:
      return card.name;
    case SubtitleRole:
      return card.subtitle;
    case DateRole:
      return card.date;
    case SketchSourceRole:
      return QStringLiteral("image://%1/%2")
          .arg(QLatin1String(SectionSketchProvider::kName))
          .arg(card.sketchKey);
    case IsNewRole:
      return card.isNew;
    case FlaggedLegsRole:
      return card.flaggedLegs;
    default:
      return {};
  }
}

QHash<int, QByteArray> SectionCardModel::roleNames() const {
  return {{NameRole, "name"},   {SubtitleRole, "subtitle"},
          {DateRole, "date"},   {SketchSourceRole, "sketchSource"},
          {IsNewRole, "isNew"}, {FlaggedLegsRole, "flaggedLegs"}};
}

void SectionCardModel::clear() {
  // An empty model sends no reset, so views don't rebuild for nothing.
  if (cards_.empty()) return;
  beginResetModel();
  cards_.clear();
  endResetModel();
}

void SectionCardModel::append(std::shared_ptr<const Section> section, bool isNew) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  cards_.push_back(makeSectionCardData(std::move(section), isNew));
  // The key is set before endInsertRows, since a view may read the new row's sketch address as
  // soon as that call announces it.
  cards_.back().sketchKey = nextSketchKey++;
  endInsertRows();
}

// The binary search relies on rows being only appended, with increasing keys, or cleared together.
// With keys 7, 8 and 9, a request for 5 lands on 7, and the equality check then rejects it.
QByteArray SectionCardModel::sketchDocumentFor(quint64 key) {
  // Keys grow with the rows.
  const auto card = std::lower_bound(
      cards_.begin(), cards_.end(), key,
      [](const SectionCardData& c, quint64 wanted) { return c.sketchKey < wanted; });
  if (card == cards_.end() || card->sketchKey != key) return {};
  // An empty vector marks a sketch that isn't built yet. Only the display points are kept; the
  // survey used to compute them is discarded.
  if (card->sketch.empty()) {
    MapSurvey plan;
    plan.buildMap(*card->section);
    card->sketch = plan.buildDisplayMap().points;
    card->sketch.shrink_to_fit();
  }
  return sketchDocument(card->sketch);
}

namespace {

// A sketch's image, made into a texture outside the atlas.
class SketchTexture : public QQuickTextureFactory {
 public:
  explicit SketchTexture(QImage image) : image_(std::move(image)) {}
  QSGTexture* createTexture(QQuickWindow* window) const override {
    // Called without the atlas flag, so the window creates a separate texture.
    return window->createTextureFromImage(image_);
  }
  QSize textureSize() const override { return image_.size(); }
  int textureByteCount() const override { return static_cast<int>(image_.sizeInBytes()); }
  QImage image() const override { return image_; }

 private:
  QImage image_;
};

}  // namespace

SectionSketchProvider::SectionSketchProvider(SectionCardModel& cards)
    : QQuickImageProvider(QQuickImageProvider::Texture), cards_(&cards) {}

// The id is the part of the address after the provider's name, here the key in decimal. The caller
// takes ownership of the returned factory.
QQuickTextureFactory* SectionSketchProvider::requestTexture(const QString& id, QSize* size,
                                                            const QSize& requestedSize) {
  bool isKey = false;
  const quint64 key = id.toULongLong(&isKey);
  if (!isKey) return nullptr;
  QImage image = renderSketch(cards_->sketchDocumentFor(key), requestedSize, size);
  if (image.isNull()) return nullptr;
  return new SketchTexture(std::move(image));
}

}  // namespace korbi
