#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickPaintedItem>

#include "sectionviewmodel.h"

namespace korbi {

// The plan or the depth profile of the open section: legs as lines (flagged ones in the error
// colour, the selected one highlighted), stations as numbered dots, a scale bar, and on the plan
// a north arrow. The wheel zooms around the pointer, a drag pans, a click selects the leg under
// the pointer.
class SurveyPlot : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korbi::SectionViewModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
  // Pixels per metre.
  Q_PROPERTY(double scale READ scale NOTIFY viewChanged)

 public:
  enum class Kind { Plan, Profile };
  Q_ENUM(Kind)

  explicit SurveyPlot(QQuickItem* parent = nullptr);

  SectionViewModel* model() const { return model_; }
  void setModel(SectionViewModel* model);
  Kind kind() const { return kind_; }
  void setKind(Kind kind);
  double scale() const { return scale_; }

  // Shows every station with a margin.
  Q_INVOKABLE void fit();
  // Multiplies the scale by `factor`, keeping the point under (x, y) in place.
  Q_INVOKABLE void zoomAt(double x, double y, double factor);
  Q_INVOKABLE void panBy(double dx, double dy);
  // The leg drawn within a few pixels of (x, y), the nearest one; -1 when none.
  Q_INVOKABLE int legAt(double x, double y) const;
  // Where station `index` is drawn, in the item's coordinates.
  Q_INVOKABLE QPointF stationPoint(int index) const;

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void kindChanged();
  void viewChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  const std::vector<QPointF>& stations() const;
  void sectionChanged();
  void drawScaleBar(QPainter* painter) const;
  void drawNorthArrow(QPainter* painter) const;
  void drawDepthLines(QPainter* painter) const;

  QPointer<SectionViewModel> model_;
  Kind kind_ = Kind::Plan;
  double scale_ = 1.0;
  QPointF offset_;
  bool viewMoved_ = false;  // zoomed or panned by the user since the last fit
  QPointF pressedAt_;
  QPointF lastAt_;
  bool dragging_ = false;
};

}  // namespace korbi
