#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "session/cavesession.h"
#include "window/zoomableplot.h"

namespace korbi {

// The plan of the open cave, true north up: every section in a colour of its own (dashed when
// it is not joined to the fix), the ties as rings, the fix as a triangle, the loop chosen in the
// loop report drawn under the legs and the likely blunder chosen there marked in red, the picked
// stations ringed, and when zoomed in the stations with their names (else, in a cave of a few
// dozen sections, each section's name), and a small marker on each noted station (a lead, a
// tie-off or a note of free text). The pointer's station is named beside it, with its note; a click
// on a station picks it for a tie or the fix. The legs are kept as paths in plan metres, made once
// for each state of the cave; zooming and panning only change how they are drawn.
class CavePlot : public ZoomablePlot {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(korbi::CaveSession* session READ session WRITE setSession NOTIFY sessionChanged)
  // The station under the pointer, "" when none.
  Q_PROPERTY(QString hoveredStation READ hoveredStation NOTIFY hoveredStationChanged)
  // The note on the station under the pointer ("lead: low arch"), "" when none.
  Q_PROPERTY(QString hoveredNote READ hoveredNote NOTIFY hoveredStationChanged)
  // Whether the stations and their names are drawn at this scale.
  Q_PROPERTY(bool stationsShown READ stationsShown NOTIFY viewChanged)

 public:
  explicit CavePlot(QQuickItem* parent = nullptr);

  CaveSession* session() const { return session_; }
  void setSession(CaveSession* session);
  QString hoveredStation() const { return hovered_; }
  QString hoveredNote() const { return noteAt(hovered_); }
  // The note on a station ("A01.3") as the plan shows it, "" when it has none.
  Q_INVOKABLE QString noteAt(const QString& station) const;
  // The kind of note drawn at a station: "lead", "tie-off", "text", or "" for none.
  Q_INVOKABLE QString noteKindAt(const QString& station) const;
  bool stationsShown() const;

  // The colour of the section at `index` in the cave's order, as the plan draws it.
  Q_INVOKABLE static QColor colourOf(int index);
  // The station drawn nearest to (x, y) within a few pixels, "" when none.
  Q_INVOKABLE QString stationAt(double x, double y) const;
  // Where a station ("A01.3") is drawn, in the item's coordinates; (0, 0) for none.
  Q_INVOKABLE QPointF stationPoint(const QString& station) const;
  void paint(QPainter* painter) override;

 signals:
  void sessionChanged();
  void hoveredStationChanged();

 protected:
  std::optional<QRectF> contentBounds() const override;
  void clickedAt(const QPointF& at) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;

 private:
  // One section as drawn: its legs as a path and its stations, in plan metres (east, south).
  struct Shape {
    QString survey;
    QPainterPath legs;
    std::vector<QPointF> stations;
    QRectF bounds;
    std::size_t legCount = 0;
    QColor colour;
    bool joined = true;
  };

  // The session's view or what is drawn over it changed.
  void caveChanged();
  void rebuild();
  QPointF planPoint(const SurveyStation& station) const;
  std::optional<SurveyStation> nearestStation(const QPointF& at) const;
  QString nameOf(const SurveyStation& station) const;
  void drawStations(QPainter* painter, const QRectF& visible) const;
  void drawSurveyNames(QPainter* painter, const QRectF& visible) const;
  void drawLoop(QPainter* painter) const;
  void drawSuspect(QPainter* painter) const;
  void drawMarks(QPainter* painter) const;
  void drawNotes(QPainter* painter) const;
  const ExportNote* noteOf(const QString& station) const;
  void drawLabel(QPainter* painter, const QPointF& at, const QString& text, bool strong) const;

  QPointer<CaveSession> session_;
  std::shared_ptr<const CaveView> view_;  // the state the shapes were made from
  QString shownFolder_;                   // the cave last fitted into view
  std::vector<Shape> shapes_;
  std::vector<QPointF> tiePoints_;
  // The noted stations, by name as drawn ("B02.3").
  struct Noted {
    QString station;
    SurveyStation at;
    ExportNote note;
  };
  std::vector<Noted> notes_;
  QRectF bounds_;
  QString hovered_;
};

}  // namespace korbi
