/*
 * Keeps one mapping, item position = offset_ + plot point * scale_, and lets fitting, wheel, drag
 * and resize change it, each followed by a repaint request. viewMoved_ links them: zooming and
 * panning set it, fit clears it, and a resize reads it to choose between fitting again and keeping
 * the user's view.
 */
#include "window/zoomableplot.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace korbi {
namespace {

constexpr double kMargin = 36.0;
constexpr double kDragThreshold = 4.0;

}  // namespace

ZoomablePlot::ZoomablePlot(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setAntialiasing(true);
  setFillColor(Qt::white);
}

void ZoomablePlot::fit() {
  const std::optional<QRectF> shown = contentBounds();
  // Cleared before the early return, so an item that has no size yet is fitted once it gets one.
  viewMoved_ = false;
  if (!shown || width() <= 0 || height() <= 0) {
    update();
    return;
  }
  const QRectF& bounds = *shown;
  const double usableWidth = std::max(width() - 2 * kMargin, 1.0);
  const double usableHeight = std::max(height() - 2 * kMargin, 1.0);
  double scale = 20.0;
  if (bounds.width() > 0 || bounds.height() > 0) {
    // The tighter direction wins: a 472 by 272 item leaves 400 by 200, so bounds of 10 by 20 give
    // min(40, 10) = 10. A direction without extent gets the largest double and so leaves the
    // choice to the other.
    scale = std::min(
        bounds.width() > 0 ? usableWidth / bounds.width() : std::numeric_limits<double>::max(),
        bounds.height() > 0 ? usableHeight / bounds.height() : std::numeric_limits<double>::max());
  }
  scale_ = scale;
  offset_ = QPointF(width() / 2, height() / 2) - bounds.center() * scale_;
  emit viewChanged();
  update();
}

void ZoomablePlot::zoomAt(double x, double y, double factor) {
  // Written as a negation so that NaN is turned away too.
  if (!(factor > 0)) return;
  const QPointF at(x, y);
  // Must be taken with the old scale. With offset 0 and scale 10, x = 100 is point 10; doubling
  // gives offset 100 - 200 = -100, and the point stays at 100.
  const QPointF point = toPlot(at);
  scale_ = std::clamp(scale_ * factor, 1e-3, 1e5);
  offset_ = at - point * scale_;
  viewMoved_ = true;
  emit viewChanged();
  update();
}

void ZoomablePlot::panBy(double dx, double dy) {
  offset_ += QPointF(dx, dy);
  viewMoved_ = true;
  update();
}

void ZoomablePlot::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() == oldGeometry.size()) return;
  if (!viewMoved_) {
    fit();
  } else {
    // Half the growth keeps the centre point centred: 400 to 500 wide shifts by 50.
    offset_ += QPointF(newGeometry.width() - oldGeometry.width(),
                       newGeometry.height() - oldGeometry.height()) /
               2;
    update();
  }
}

void ZoomablePlot::mousePressEvent(QMouseEvent* event) {
  pressedAt_ = lastAt_ = event->position();
  dragging_ = false;
  // A drag pans the plot, never a page that scrolls around it.
  setKeepMouseGrab(true);
  event->accept();
}

void ZoomablePlot::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  // Once set, this holds until release, even if the pointer returns to where it was pressed.
  if (!dragging_ && (at - pressedAt_).manhattanLength() >= kDragThreshold) dragging_ = true;
  if (dragging_) panBy(at.x() - lastAt_.x(), at.y() - lastAt_.y());
  lastAt_ = at;
  event->accept();
}

void ZoomablePlot::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) clickedAt(event->position());
  dragging_ = false;
  event->accept();
}

void ZoomablePlot::wheelEvent(QWheelEvent* event) {
  // A wheel notch is 120 units, so 240 zooms by 1.25 squared, 1.5625, and -120 by 0.8.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) zoomAt(event->position().x(), event->position().y(), std::pow(1.25, steps));
  event->accept();
}

}  // namespace korbi
