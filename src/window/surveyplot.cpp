/*
 * Draws a survey section as a plan or a depth profile and finds the leg under a click. The method
 * stations() picks the points for the current kind, and bounds, picking and painting all use it,
 * so they agree on one geometry. A change of model, section or kind recomputes the profile's
 * stretch before fitting, because the fit measures the stretched points. Painting works from back
 * to front and gathers the rectangles that the station numbers must avoid.
 */
#include "window/surveyplot.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "window/plotmarks.h"

namespace korbi {
namespace {

// In item pixels, since legAt compares points already mapped to the item; the reach is the same at
// every zoom.
constexpr double kPickDistance = 6.0;
const QColor kLegColour(0x19, 0x76, 0xD2);       // Material blue 700
const QColor kErrorColour(0xD3, 0x2F, 0x2F);     // Material red 700
const QColor kSelectedColour(0xFF, 0xC1, 0x07);  // Material amber 500
const QColor kStationColour(0x42, 0x42, 0x42);
const QColor kInkColour(0x61, 0x61, 0x61);

// Rectangles kept in square cells of the plot, so a new one is compared only with its
// neighbours.
class RectGrid {
 public:
  // A rectangle is stored in each cell it touches, so a lookup needs just the cells under the new
  // one. One spanning 20 to 30 across and 5 to 15 down is kept twice, in columns 0 and 1.
  void add(const QRectF& rect) {
    forCells(rect, [&](qint64 cell) {
      cells_[cell].push_back(rect);
      return true;
    });
  }
  bool overlaps(const QRectF& rect) const {
    bool found = false;
    forCells(rect, [&](qint64 cell) {
      const auto kept = cells_.constFind(cell);
      if (kept == cells_.constEnd()) return true;
      for (const QRectF& other : *kept) {
        // Rectangles that merely share an edge do not intersect, so two numbers may touch.
        if (other.intersects(rect)) {
          found = true;
          return false;
        }
      }
      return true;
    });
    return found;
  }

 private:
  static constexpr double kCell = 24.0;
  template <typename Visit>
  static void forCells(const QRectF& rect, Visit visit) {
    // Rounds down rather than towards zero: -5 belongs to cell -1, not to cell 0 along with +5.
    const auto first = [](double v) { return static_cast<qint64>(std::floor(v / kCell)); };
    // The column fills the key's upper 32 bits and the row its lower 32. The row is narrowed to
    // unsigned first, or the sign bits of a negative row would spill into the column. A visitor
    // that returns false ends both loops.
    for (qint64 x = first(rect.left()); x <= first(rect.right()); ++x)
      for (qint64 y = first(rect.top()); y <= first(rect.bottom()); ++y)
        if (!visit(static_cast<qint64>((static_cast<quint64>(x) << 32) ^ static_cast<quint32>(y))))
          return;
  }
  QHash<qint64, std::vector<QRectF>> cells_;
};

double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b) {
  const QPointF ab = b - a;
  const double lengthSquared = QPointF::dotProduct(ab, ab);
  // For a at (0, 0), b at (10, 0) and p at (13, 4), t is 1.3, clamped to 1, and the distance is 5,
  // measured to b. A leg of no length keeps t at 0 and is measured as a point, without dividing by
  // zero.
  double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF nearest = a + t * ab;
  return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

}  // namespace

SurveyPlot::SurveyPlot(QQuickItem* parent) : ZoomablePlot(parent) {}

void SurveyPlot::setModel(SectionViewModel* model) {
  if (model == model_) return;
  // The old model is cut off first, or its later changes would refit a plot that no longer shows
  // it.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &SectionViewModel::sectionChanged, this, &SurveyPlot::sectionChanged);
    // A new selection just repaints; going through sectionChanged would throw away the user's zoom
    // and pan.
    connect(model_, &SectionViewModel::selectedLegChanged, this, [this] { update(); });
  }
  sectionChanged();
  emit modelChanged();
}

void SurveyPlot::setKind(Kind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  sectionChanged();
  emit kindChanged();
}

const std::vector<QPointF>& SurveyPlot::stations() const {
  // The method returns a reference, so the empty case needs a vector that outlives the call.
  static const std::vector<QPointF> none;
  if (!model_) return none;
  return kind_ == Kind::Plan ? model_->planStations() : stretched_;
}

void SurveyPlot::sectionChanged() {
  stretchProfile(size());
  fit();
}

void SurveyPlot::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  // A view the user has moved keeps its stretch, since a new one would shift the depths under the
  // chosen scale and offset. Otherwise the stretch is updated before the base class handles the
  // new size.
  if (!viewMoved()) stretchProfile(newGeometry.size());
  ZoomablePlot::geometryChange(newGeometry, oldGeometry);
}

void SurveyPlot::stretchProfile(QSizeF size) {
  int stretch = 1;
  stretched_.clear();
  if (kind_ == Kind::Profile && model_) {
    const std::vector<QPointF>& points = model_->profileStations();
    if (!points.empty()) {
      const auto [left, right] = std::minmax_element(
          points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
      const auto [top, bottom] = std::minmax_element(
          points.begin(), points.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
      const double run = right->x() - left->x();
      const double depths = bottom->y() - top->y();
      // The margins fit leaves on each side.
      const double width = size.width() - 72;
      const double height = size.height() - 72;
      // A single station, a level or vertical section, or an item of 72 pixels or less has no
      // usable ratio and keeps a stretch of 1.
      if (run > 0 && depths > 0 && width > 0 && height > 0) {
        // How much larger the vertical scale could be than the horizontal one. A run of 300 and
        // depths of 10 in 600 by 300 usable pixels give 30 / 2 = 15, and the loop takes 10, the
        // largest step that still fits.
        const double wanted = (height / depths) / (width / run);
        for (const int step : {20, 10, 5, 2}) {
          if (wanted >= step) {
            stretch = step;
            break;
          }
        }
      }
    }
    stretched_.reserve(points.size());
    for (const QPointF& p : points) stretched_.emplace_back(p.x(), p.y() * stretch);
  }
  // The points are already rebuilt here, so a slot on the signal finds them matching the new
  // stretch.
  if (stretch != stretch_) {
    stretch_ = stretch;
    emit depthStretchChanged();
  }
}

std::optional<QRectF> SurveyPlot::contentBounds() const {
  const std::vector<QPointF>& points = stations();
  if (points.empty()) return std::nullopt;
  double left = points.front().x(), right = left, top = points.front().y(), bottom = top;
  for (const QPointF& p : points) {
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QPointF SurveyPlot::stationPoint(int index) const {
  const std::vector<QPointF>& points = stations();
  // A bad index gives (0, 0), which can also be a real place, so a caller that must tell them
  // apart checks the range itself.
  if (index < 0 || static_cast<std::size_t>(index) >= points.size()) return {};
  return toItem(points[static_cast<std::size_t>(index)]);
}

int SurveyPlot::legAt(double x, double y) const {
  const std::vector<QPointF>& points = stations();
  int best = -1;
  double bestDistance = kPickDistance;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double d = distanceToSegment(QPointF(x, y), stationPoint(static_cast<int>(i)),
                                       stationPoint(static_cast<int>(i + 1)));
    // The limit itself still counts, and on a tie the later leg wins: a click exactly on the
    // station shared by legs 3 and 4 picks leg 4.
    if (d <= bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void SurveyPlot::paint(QPainter* painter) {
  const std::vector<QPointF>& points = stations();
  painter->setRenderHint(QPainter::Antialiasing);
  // What the numbers must leave free: the depth lines' labels, and the corners the panel's
  // title, its Fit button, the scale bar and the north arrow take.
  std::vector<QRectF> marks{QRectF(0, 0, 280, 26), QRectF(width() - 76, height() - 48, 76, 48),
                            QRectF(8, height() - 36, 140, 36), QRectF(width() - 44, 6, 36, 50)};
  // Must come before drawNumbers, because it adds its labels to the marks the numbers keep clear
  // of.
  if (kind_ == Kind::Profile) drawDepthLines(painter, marks);
  if (!points.empty() && model_) {
    const auto& legs = model_->legs();
    const int selected = model_->selectedLeg();
    std::vector<QPointF> shown(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) shown[i] = offset_ + points[i] * scale_;
    // Grown by 20 pixels so that a dot centred just outside the edge still shows the part that
    // reaches in.
    const QRectF visible = boundingRect().adjusted(-20, -20, 20, 20);

    // The sign is tested before the cast, as -1 would become a huge index. The wide stripe is
    // drawn ahead of the legs, so the selected leg keeps its own colour on top of it.
    if (selected >= 0 && static_cast<std::size_t>(selected) + 1 < shown.size()) {
      painter->setPen(QPen(kSelectedColour, 9, Qt::SolidLine, Qt::RoundCap));
      painter->drawLine(shown[static_cast<std::size_t>(selected)],
                        shown[static_cast<std::size_t>(selected) + 1]);
    }
    const QPen legPen(kLegColour, 2, Qt::SolidLine, Qt::RoundCap);
    const QPen errorPen(kErrorColour, 2.5, Qt::SolidLine, Qt::RoundCap);
    // Leg i joins stations i and i + 1; the loop ends at whichever list runs out first.
    for (std::size_t i = 0; i + 1 < shown.size() && i < legs.size(); ++i) {
      painter->setPen(legs[i].flagged ? errorPen : legPen);
      painter->drawLine(shown[i], shown[i + 1]);
    }

    painter->setPen(Qt::NoPen);
    painter->setBrush(kStationColour);
    QFont font = painter->font();
    font.setPixelSize(10);
    painter->setFont(font);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (!visible.contains(shown[i])) continue;
      // A zero-length closing shot ends on its own start; one dot and number serve both.
      if (i > 0 && shown[i] == shown[i - 1]) continue;
      painter->drawEllipse(shown[i], 3, 3);
    }
    drawNumbers(painter, shown, marks);
  } else {
    // With nothing drawn, the places of an earlier paint must not linger.
    numberPlaces_.clear();
  }
  drawScaleBar(painter, scale_, height());
  if (kind_ == Kind::Plan) drawNorthArrow(painter, width());
}

void SurveyPlot::drawNumbers(QPainter* painter, const std::vector<QPointF>& shown,
                             const std::vector<QRectF>& marks) {
  numberPlaces_.assign(shown.size(), QRectF());
  const QRectF visible = boundingRect();
  RectGrid taken;
  for (const QRectF& mark : marks) taken.add(mark);
  // The dots and the legs are taken first: a number never covers a station or a leg.
  for (const QPointF& at : shown)
    if (visible.contains(at)) taken.add(QRectF(at - QPointF(3.5, 3.5), QSizeF(7, 7)));
  for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
    const QPointF along = shown[i + 1] - shown[i];
    const double length = std::hypot(along.x(), along.y());
    // A leg is covered by small squares about 4 pixels apart, since its bounding box would block
    // far too much around a slanting line. A 40-pixel leg gets 10 steps and 9 squares. The cap of
    // 4000 limits a leg to 999 squares however far the view is zoomed in.
    const int steps = static_cast<int>(std::min(length, 4000.0) / 4.0);
    // The ends are left to the dots' squares. A leg under 8 pixels has at most one step and adds
    // none.
    for (int k = 1; k < steps; ++k) {
      const QPointF at = shown[i] + along * (k / static_cast<double>(steps));
      if (visible.contains(at)) taken.add(QRectF(at - QPointF(4, 4), QSizeF(8, 8)));
    }
  }
  // Measures with the font paint has set on the painter, so that must be done before this call.
  const QFontMetricsF metrics(painter->font());
  // The ends first, then in order; a number with no free place beside its dot is left out. A
  // closing mark ends where the last leg did: that leg's end is the last station.
  std::size_t last = shown.empty() ? 0 : shown.size() - 1;
  while (last > 0 && shown[last] == shown[last - 1]) --last;
  // Places go to whoever asks first, so this order decides which numbers survive in a crowded
  // plot.
  std::vector<std::size_t> order;
  order.reserve(shown.size());
  if (!shown.empty()) order.push_back(0);
  if (last > 0) order.push_back(last);
  for (std::size_t i = 1; i < shown.size(); ++i)
    if (i != last) order.push_back(i);
  painter->setPen(kInkColour);
  for (const std::size_t i : order) {
    const QPointF at = shown[i];
    if (!visible.contains(at) || (i > 0 && at == shown[i - 1])) continue;
    const QString text = QString::number(i);
    const QSizeF size(metrics.horizontalAdvance(text) + 1, metrics.height());
    const double w = size.width();
    const double h = size.height();
    // Offsets from the dot to the number's top left corner, in order of preference: the four
    // diagonals with the right side first, then above, below, right and left. With a height of 12
    // the first is (4, -15), which ends the number 3 pixels above the dot's centre.
    const QPointF corners[] = {{4, -3 - h},      {4, 3},      {-4 - w, -3 - h}, {-4 - w, 3},
                               {-w / 2, -5 - h}, {-w / 2, 5}, {6, -h / 2},      {-6 - w, -h / 2}};
    for (const QPointF& corner : corners) {
      const QRectF place(at + corner, size);
      if (taken.overlaps(place)) continue;
      // Taken at once, so that later numbers keep clear of this one.
      taken.add(place);
      numberPlaces_[i] = place;
      painter->drawText(place, Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    }
  }
}

void SurveyPlot::drawDepthLines(QPainter* painter, std::vector<QRectF>& labels) const {
  if (!model_ || model_->profileStations().empty()) return;
  // The model's depths are unstretched, so the stretch goes into the scale here: a scale of 4 and
  // a stretch of 5 make 20 pixels per metre, and the 60 pixels below stand for 3 metres.
  const double pixelsPerMetre = scale_ * stretch_;
  const double step = roundScaleLength(60.0 / pixelsPerMetre);
  // The lines span the depths the section reaches, rounded out to whole steps.
  double shallowest = std::numeric_limits<double>::max();
  double deepest = std::numeric_limits<double>::lowest();
  for (const QPointF& p : model_->profileStations()) {
    shallowest = std::min(shallowest, p.y());
    deepest = std::max(deepest, p.y());
  }
  // Depths from 3.2 to 17.5 with a step of 5 give lines from 0 to 20. The start is never above
  // depth 0.
  const double first = std::floor(std::max(0.0, shallowest) / step) * step;
  const double last = std::ceil(deepest / step) * step;
  // The item's top and bottom edges are turned back into depths, so just the visible lines are
  // drawn.
  const double topDepth = std::max(first, (0 - offset_.y()) / pixelsPerMetre);
  const double bottomDepth = std::min(last, (height() - offset_.y()) / pixelsPerMetre);
  QFont font = painter->font();
  font.setPixelSize(10);
  painter->setFont(font);
  int lines = 0;
  // The tiny slack keeps a line whose depth is a whole step but comes out a hair off in floating
  // point. The count bounds the loop at 200 lines.
  for (double depth = std::ceil(topDepth / step - 1e-9) * step;
       depth <= bottomDepth + 1e-9 && lines < 200; depth += step, ++lines) {
    const double y = offset_.y() + depth * pixelsPerMetre;
    painter->setPen(QPen(QColor(0, 0, 0, 24), 1));
    painter->drawLine(QPointF(0, y), QPointF(width(), y));
    painter->setPen(QColor(0, 0, 0, 110));
    const QString label = lengthText(depth);
    const QPointF at(width() - 56, y - 3);
    painter->drawText(at, label);
    const QFontMetricsF metrics(font);
    // Text is drawn from its baseline, so its rectangle starts one ascent higher.
    labels.emplace_back(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(label),
                        metrics.height());
  }
}

void SurveyPlot::clickedAt(const QPointF& at) {
  if (!model_) return;
  const int leg = legAt(at.x(), at.y());
  // A click away from the legs keeps the current selection.
  if (leg >= 0) model_->setSelectedLeg(leg);
}

}  // namespace korbi
