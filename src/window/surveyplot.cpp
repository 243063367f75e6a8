#include "window/surveyplot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "window/plotmarks.h"

namespace korbi {
namespace {

constexpr double kPickDistance = 6.0;
const QColor kLegColour(0x19, 0x76, 0xD2);       // Material blue 700
const QColor kErrorColour(0xD3, 0x2F, 0x2F);     // Material red 700
const QColor kSelectedColour(0xFF, 0xC1, 0x07);  // Material amber 500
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

}  // namespace

SurveyPlot::SurveyPlot(QQuickItem* parent) : ZoomablePlot(parent) {}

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
  drawScaleBar(painter, scale_, height());
  if (kind_ == Kind::Plan) drawNorthArrow(painter, width());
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

void SurveyPlot::clickedAt(const QPointF& at) {
  if (!model_) return;
  const int leg = legAt(at.x(), at.y());
  if (leg >= 0) model_->setSelectedLeg(leg);
}

}  // namespace korbi
