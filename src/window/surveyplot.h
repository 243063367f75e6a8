#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>

#include "window/sectionviewmodel.h"
#include "window/zoomableplot.h"

namespace korbi {

// The plan or the depth profile of the open section: legs as lines (flagged ones in the error
// colour, the selected one highlighted), stations as numbered dots whose numbers never cover one
// another, a scale bar, and on the plan a north arrow. The profile draws depths stretched when
// the dive is much flatter than the plot, and its depth lines over the depths the section
// reaches. The wheel zooms around the pointer, a drag pans, a click selects the leg under the
// pointer.
class SurveyPlot : public ZoomablePlot {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korbi::SectionViewModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
  // How many times the profile draws depths larger than distances: 1 for a true profile and for
  // the plan.
  Q_PROPERTY(int depthStretch READ depthStretch NOTIFY depthStretchChanged)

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
  // Where each station's number was drawn last, in the item's coordinates; an empty rectangle
  // for a station drawn without one.
  const std::vector<QRectF>& numberPlaces() const { return numberPlaces_; }
  int depthStretch() const { return stretch_; }

  void paint(QPainter* painter) override;

 signals:
  void modelChanged();
  void kindChanged();
  void depthStretchChanged();

 protected:
  // Every station.
  std::optional<QRectF> contentBounds() const override;
  // Selects the leg under the pointer.
  void clickedAt(const QPointF& at) override;
  // The profile's stretch follows the plot's shape.
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  const std::vector<QPointF>& stations() const;
  void sectionChanged();
  // The profile's stations as drawn: depths times the stretch that lets the section's depths
  // fill the plot's height as its distances fill its width, at most 20.
  void stretchProfile(QSizeF size);
  // The lines and their labels; `labels` gets where each label was drawn.
  void drawDepthLines(QPainter* painter, std::vector<QRectF>& labels) const;
  // The number of each station where it covers no station, leg or `marks`, or none.
  void drawNumbers(QPainter* painter, const std::vector<QPointF>& shown,
                   const std::vector<QRectF>& marks);

  QPointer<SectionViewModel> model_;
  Kind kind_ = Kind::Plan;
  int stretch_ = 1;
  std::vector<QPointF> stretched_;  // the profile's stations as drawn
  std::vector<QRectF> numberPlaces_;
};

}  // namespace korbi
