#include "surveyplot.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace korbi {
namespace {

constexpr double kMargin = 36.0;
constexpr double kPickDistance = 6.0;
constexpr double kDragThreshold = 4.0;
const QColor kLegColour(0x19, 0x76, 0xD2);      // Material blue 700
const QColor kErrorColour(0xD3, 0x2F, 0x2F);    // Material red 700
const QColor kSelectedColour(0xFF, 0xC1, 0x07); // Material amber 500
const QColor kStationColour(0x42, 0x42, 0x42);
const QColor kInkColour(0x61, 0x61, 0x61);

double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b) {
  const QPointF ab = b - a;
  const double lengthSquared = QPointF::dotProduct(ab, ab);
  double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF nearest = a + t * ab;
  return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

QString lengthText(double metres) {
  const double size = std::abs(metres);
  return size >= 1.0 || size < 1e-9 ? QStringLiteral("%1 m").arg(size < 1e-9 ? 0.0 : metres)
                                    : QStringLiteral("%1 cm").arg(std::lround(metres * 100));
}

// A round length for a scale bar no longer than `maximum`: 1, 2 or 5 times a power of ten.
double roundScaleLength(double maximum) {
  if (!(maximum > 0) || !std::isfinite(maximum)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(maximum)));
  for (const double step : {5.0, 2.0, 1.0})
    if (step * power <= maximum) return step * power;
  return power;
}

}  // namespace

SurveyPlot::SurveyPlot(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setAntialiasing(true);
  setFillColor(Qt::white);
}

void SurveyPlot::setModel(SectionViewModel* model) {
  if (model == model_) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &SectionViewModel::sectionChanged, this, &SurveyPlot::sectionChanged);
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
  static const std::vector<QPointF> none;
  if (!model_) return none;
  return kind_ == Kind::Plan ? model_->planStations() : model_->profileStations();
}

void SurveyPlot::sectionChanged() { fit(); }

void SurveyPlot::fit() {
  const std::vector<QPointF>& points = stations();
  viewMoved_ = false;
  if (points.empty() || width() <= 0 || height() <= 0) {
    update();
    return;
  }
  double left = points.front().x(), right = left, top = points.front().y(), bottom = top;
  for (const QPointF& p : points) {
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
  const double usableWidth = std::max(width() - 2 * kMargin, 1.0);
  const double usableHeight = std::max(height() - 2 * kMargin, 1.0);
  const double spanX = right - left;
  const double spanY = bottom - top;
  double scale = 20.0;
  if (spanX > 0 || spanY > 0) {
    scale = std::min(spanX > 0 ? usableWidth / spanX : std::numeric_limits<double>::max(),
                     spanY > 0 ? usableHeight / spanY : std::numeric_limits<double>::max());
  }
  scale_ = scale;
  const QPointF centre((left + right) / 2, (top + bottom) / 2);
  offset_ = QPointF(width() / 2, height() / 2) - centre * scale_;
  emit viewChanged();
  update();
}

void SurveyPlot::zoomAt(double x, double y, double factor) {
  if (!(factor > 0)) return;
  const QPointF at(x, y);
  const QPointF world = (at - offset_) / scale_;
  scale_ = std::clamp(scale_ * factor, 1e-3, 1e5);
  offset_ = at - world * scale_;
  viewMoved_ = true;
  emit viewChanged();
  update();
}

void SurveyPlot::panBy(double dx, double dy) {
  offset_ += QPointF(dx, dy);
  viewMoved_ = true;
  update();
}

QPointF SurveyPlot::stationPoint(int index) const {
  const std::vector<QPointF>& points = stations();
  if (index < 0 || static_cast<std::size_t>(index) >= points.size()) return {};
  return offset_ + points[static_cast<std::size_t>(index)] * scale_;
}

int SurveyPlot::legAt(double x, double y) const {
  const std::vector<QPointF>& points = stations();
  int best = -1;
  double bestDistance = kPickDistance;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double d = distanceToSegment(QPointF(x, y), stationPoint(static_cast<int>(i)),
                                       stationPoint(static_cast<int>(i + 1)));
    if (d <= bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void SurveyPlot::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() == oldGeometry.size()) return;
  // Until the user moves the view it keeps showing the whole section.
  if (!viewMoved_) {
    fit();
  } else {
    offset_ += QPointF(newGeometry.width() - oldGeometry.width(),
                       newGeometry.height() - oldGeometry.height()) / 2;
    update();
  }
}

void SurveyPlot::paint(QPainter* painter) {
  const std::vector<QPointF>& points = stations();
  painter->setRenderHint(QPainter::Antialiasing);
  if (kind_ == Kind::Profile) drawDepthLines(painter);
  if (!points.empty() && model_) {
    const auto& legs = model_->legs();
    const int selected = model_->selectedLeg();
    std::vector<QPointF> shown(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) shown[i] = offset_ + points[i] * scale_;
    const QRectF visible = boundingRect().adjusted(-20, -20, 20, 20);

    if (selected >= 0 && static_cast<std::size_t>(selected) + 1 < shown.size()) {
      painter->setPen(QPen(kSelectedColour, 9, Qt::SolidLine, Qt::RoundCap));
      painter->drawLine(shown[static_cast<std::size_t>(selected)],
                        shown[static_cast<std::size_t>(selected) + 1]);
    }
    const QPen legPen(kLegColour, 2, Qt::SolidLine, Qt::RoundCap);
    const QPen errorPen(kErrorColour, 2.5, Qt::SolidLine, Qt::RoundCap);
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
    painter->setPen(kInkColour);
    // Numbers only where they can be read apart.
    if (scale_ * 0.5 >= 1.0 || shown.size() < 40) {
      for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!visible.contains(shown[i]) || (i > 0 && shown[i] == shown[i - 1])) continue;
        painter->drawText(shown[i] + QPointF(5, -5), QString::number(i));
      }
    }
  }
  drawScaleBar(painter);
  if (kind_ == Kind::Plan) drawNorthArrow(painter);
}

void SurveyPlot::drawScaleBar(QPainter* painter) const {
  const double metres = roundScaleLength(120.0 / scale_);
  const double pixels = metres * scale_;
  const QPointF start(16, height() - 16);
  const QPointF end = start + QPointF(pixels, 0);
  painter->setPen(QPen(kInkColour, 2));
  painter->drawLine(start, end);
  painter->drawLine(start, start - QPointF(0, 6));
  painter->drawLine(end, end - QPointF(0, 6));
  QFont font = painter->font();
  font.setPixelSize(11);
  painter->setFont(font);
  painter->drawText(start + QPointF(0, -9), lengthText(metres));
}

void SurveyPlot::drawNorthArrow(QPainter* painter) const {
  const QPointF tip(width() - 28, 14);
  QPainterPath arrow;
  arrow.moveTo(tip);
  arrow.lineTo(tip + QPointF(8, 24));
  arrow.lineTo(tip + QPointF(0, 18));
  arrow.lineTo(tip + QPointF(-8, 24));
  arrow.closeSubpath();
  painter->setPen(Qt::NoPen);
  painter->setBrush(kInkColour);
  painter->drawPath(arrow);
  painter->setPen(kInkColour);
  QFont font = painter->font();
  font.setPixelSize(12);
  font.setBold(true);
  painter->setFont(font);
  painter->drawText(QRectF(tip.x() - 10, tip.y() + 26, 20, 16), Qt::AlignCenter,
                    QStringLiteral("N"));
}

void SurveyPlot::drawDepthLines(QPainter* painter) const {
  const double step = roundScaleLength(60.0 / scale_);
  // Depths start at the surface.
  const double topDepth = std::max(0.0, (0 - offset_.y()) / scale_);
  const double bottomDepth = (height() - offset_.y()) / scale_;
  QFont font = painter->font();
  font.setPixelSize(10);
  painter->setFont(font);
  int lines = 0;
  for (double depth = std::ceil(topDepth / step) * step; depth <= bottomDepth && lines < 200;
       depth += step, ++lines) {
    const double y = offset_.y() + depth * scale_;
    painter->setPen(QPen(QColor(0, 0, 0, 24), 1));
    painter->drawLine(QPointF(0, y), QPointF(width(), y));
    painter->setPen(QColor(0, 0, 0, 110));
    painter->drawText(QPointF(width() - 56, y - 3), lengthText(depth));
  }
}

void SurveyPlot::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = lastAt_ = event->position();
  dragging_ = false;
  event->accept();
}

void SurveyPlot::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (!dragging_ && (at - pressedAt_).manhattanLength() >= kDragThreshold) dragging_ = true;
  if (dragging_) panBy(at.x() - lastAt_.x(), at.y() - lastAt_.y());
  lastAt_ = at;
  event->accept();
}

void SurveyPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ && model_) {
    const int leg = legAt(event->position().x(), event->position().y());
    if (leg >= 0) model_->setSelectedLeg(leg);
  }
  dragging_ = false;
  event->accept();
}

void SurveyPlot::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAt(event->position().x(), event->position().y(), std::pow(1.25, steps));
  event->accept();
}

}  // namespace korbi
