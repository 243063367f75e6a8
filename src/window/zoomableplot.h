#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <optional>

namespace korbi {

// A painted plot of points given in plot units (metres, y down), shown at `scale` pixels per
// unit from `offset`: the wheel zooms around the pointer, a drag pans, a click (a press and
// release that did not drag) goes to `clickedAt`. Until the user moves it, the view keeps showing
// all of `contentBounds` as the item is resized.
class ZoomablePlot : public QQuickPaintedItem {
  Q_OBJECT
  QML_ANONYMOUS
  // Pixels per unit.
  Q_PROPERTY(double scale READ scale NOTIFY viewChanged)

 public:
  explicit ZoomablePlot(QQuickItem* parent = nullptr);

  double scale() const { return scale_; }
  // Shows all of contentBounds with a margin.
  Q_INVOKABLE void fit();
  // Multiplies the scale by `factor`, keeping the point under (x, y) in place.
  Q_INVOKABLE void zoomAt(double x, double y, double factor);
  Q_INVOKABLE void panBy(double dx, double dy);

  // Where a point of the plot is drawn, in the item's coordinates, and back.
  QPointF toItem(const QPointF& point) const { return offset_ + point * scale_; }
  QPointF toPlot(const QPointF& at) const { return (at - offset_) / scale_; }

 signals:
  void viewChanged();

 protected:
  // What fit shows (a single point is shown at 20 pixels per unit); nothing when there is
  // nothing to show.
  virtual std::optional<QRectF> contentBounds() const = 0;
  virtual void clickedAt(const QPointF& at) { (void)at; }
  bool viewMoved() const { return viewMoved_; }

  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  double scale_ = 1.0;
  QPointF offset_;

 private:
  bool viewMoved_ = false;  // zoomed or panned by the user since the last fit
  QPointF pressedAt_;
  QPointF lastAt_;
  bool dragging_ = false;
};

}  // namespace korbi
