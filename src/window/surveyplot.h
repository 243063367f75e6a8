#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>

#include "window/sectionviewmodel.h"
#include "window/zoomableplot.h"

namespace korbi {

// The plan or the depth profile of the open section: legs as lines (flagged ones in the error
// colour, the selected one highlighted), stations as numbered dots, a scale bar, and on the plan
// a north arrow. The wheel zooms around the pointer, a drag pans, a click selects the leg under
// the pointer.
class SurveyPlot : public ZoomablePlot {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korbi::SectionViewModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)

 public:
  enum class Kind { Plan, Profile };
  Q_ENUM(Kind)

  explicit SurveyPlot(QQuickItem* parent = nullptr);

  SectionViewModel* model() const { return model_; }
  void setModel(SectionViewModel* model);
  Kind kind() const { return kind_; }
  void setKind(Kind kind);
  // The leg drawn within a few pixels of (x, y), the nearest one; -1 when none.
  Q_INVOKABLE int legAt(double x, double y) const;
  // Where station `index` is drawn, in the item's coordinates.
  Q_INVOKABLE QPointF stationPoint(int index) const;

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void kindChanged();

 protected:
  // Every station.
  std::optional<QRectF> contentBounds() const override;
  // Selects the leg under the pointer.
  void clickedAt(const QPointF& at) override;

 private:
  const std::vector<QPointF>& stations() const;
  void sectionChanged();
  void drawDepthLines(QPainter* painter) const;

  QPointer<SectionViewModel> model_;
  Kind kind_ = Kind::Plan;
};

}  // namespace korbi
