/*
 * Turns the session's view of the cave into a plan that is painted, hovered and clicked. A change
 * of view goes through caveChanged to rebuild, which makes shapes, tie points and notes in plan
 * metres; painting and picking then convert between metres and item pixels with toItem, toPlot,
 * scale_ and offset_. Sections are addressed by index, so shapes_ keeps the order of the view's
 * sections, and view_ holds the very state they were made from. The loop and the suspect leg come
 * from the session at paint time, and are drawn only while the session's view is still that state.
 */
#include "window/caveplot.h"

#include <QFontMetricsF>
#include <QHoverEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "window/plotmarks.h"

namespace korbi {
namespace {

// In item pixels, so the reach on the ground shrinks as the plan is zoomed in: 2 m at 4 pixels per
// metre, half a metre at 16.
constexpr double kPickDistance = 8.0;
// From this many pixels per metre on, stations are drawn with their names.
constexpr double kStationsScale = 4.0;
// Up to this many sections, each is named on the plan when its stations are not.
constexpr std::size_t kNamedSections = 40;
// Beyond this many ties, they are drawn small until the stations are drawn.
constexpr std::size_t kCrowdedTies = 60;
// Beyond this many legs in view, legs are drawn thin.
constexpr std::size_t kThinLegs = 2000;
const QColor kInk(0x42, 0x42, 0x42);
// Sections not joined to the fix take this instead of their own colour, for their legs, station
// dots and section names.
const QColor kApart(0x9E, 0x9E, 0x9E);          // Material grey 500
const QColor kLoop(0xFF, 0xB3, 0x00, 150);      // Material amber 600, see-through
const QColor kGoodLoop(0x66, 0xBB, 0x6A, 150);  // Material green 400, see-through
const QColor kBlunder(0xD5, 0x00, 0x00);        // Material red A700
const QColor kPicked(0xFF, 0x6F, 0x00);         // Material amber 900
const QColor kLead(0x00, 0xA8, 0x4A);           // a green apart from the sections' 700 shades
const QColor kTieOff(0x26, 0x32, 0x38);         // Material blue grey 900
const QColor kTextNote(0x6A, 0x1B, 0x9A);       // Material purple 800

double distance(const QPointF& a, const QPointF& b) {
  return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace

// A QQuickItem gets no hover events until it accepts them; without this the hover handlers below
// would not run.
CavePlot::CavePlot(QQuickItem* parent) : ZoomablePlot(parent) { setAcceptHoverEvents(true); }

QColor CavePlot::colourOf(int index) {
  // Material 700 shades that stay apart from the red of a blunder and the amber of a loop.
  static const std::array<QColor, 10> colours{QColor(0x19, 0x76, 0xD2), QColor(0x38, 0x8E, 0x3C),
                                              QColor(0x7B, 0x1F, 0xA2), QColor(0x00, 0x97, 0xA7),
                                              QColor(0xC2, 0x18, 0x5B), QColor(0x5D, 0x40, 0x37),
                                              QColor(0x30, 0x3F, 0x9F), QColor(0x00, 0x79, 0x6B),
                                              QColor(0x82, 0x77, 0x17), QColor(0xE6, 0x4A, 0x19)};
  // A negative index counts as 0, and the list repeats after its end: section 12 gets the same
  // colour as section 2.
  return colours[static_cast<std::size_t>(std::max(index, 0)) % colours.size()];
}

void CavePlot::setSession(CaveSession* session) {
  if (session == session_) return;
  // Drops every connection from the old session to this plot, so that a session no longer shown
  // cannot trigger caveChanged.
  if (session_) disconnect(session_, nullptr, this, nullptr);
  session_ = session;
  if (session_) connect(session_, &CaveSession::viewChanged, this, &CavePlot::caveChanged);
  // Called directly, since the new session need not emit viewChanged for the view it already has.
  // With a null session this empties the plan.
  caveChanged();
  emit sessionChanged();
}

bool CavePlot::stationsShown() const { return scale_ >= kStationsScale; }

void CavePlot::caveChanged() {
  const std::shared_ptr<const CaveView> view = session_ ? session_->view() : nullptr;
  // Views are compared by pointer. The same pointer means that only something drawn over the plan
  // changed, so the shapes are kept and a repaint is enough.
  if (view != view_) {
    view_ = view;
    rebuild();
    // A new cave is shown whole; a change to the same cave keeps the view where it is.
    const QString folder = session_ ? session_->folder() : QString();
    // The same cave is also fitted again as long as viewMoved() is false. This stands after
    // rebuild() because contentBounds() reads the bounds that rebuild() sets.
    if (folder != shownFolder_ || !viewMoved()) {
      shownFolder_ = folder;
      fit();
    }
  }
  update();
}

// Makes everything drawn from view_ anew. The old contents go first, so with no view the plan, its
// bounds and its notes are empty.
void CavePlot::rebuild() {
  shapes_.clear();
  tiePoints_.clear();
  notes_.clear();
  bounds_ = QRectF();
  if (!view_) return;
  const ExportSurvey& survey = view_->survey.survey;
  for (std::size_t s = 0; s < survey.sections.size(); ++s) {
    Shape shape;
    shape.survey = QString::fromStdString(survey.sections[s].survey);
    shape.colour = colourOf(static_cast<int>(s));
    // A section beyond the end of the joined list counts as not joined.
    shape.joined = s < view_->joined.size() && view_->joined[s];
    // Read without a range check: the placement must hold an entry for each section, and the legs
    // below must name stations within it.
    const std::vector<Position>& placed = view_->placement.stations[s];
    shape.stations.reserve(placed.size());
    // Item coordinates grow downwards, so north is negated to put it at the top: a station 10 m
    // east and 5 m north becomes (10, -5).
    for (const Position& p : placed) shape.stations.emplace_back(p.east, -p.north);
    if (!shape.stations.empty()) {
      double left = shape.stations.front().x(), right = left;
      double top = shape.stations.front().y(), bottom = top;
      // One line through legs that follow each other, so their joins are drawn round.
      std::size_t last = placed.size();
      for (const ExportLeg& leg : survey.sections[s].legs) {
        // `last` starts at the number of stations, which no valid station number equals, so the
        // first leg begins with a move. Legs 0-1, 1-2 and 4-5 give two lines, one starting at
        // station 0 and one at station 4.
        if (leg.from() != last) shape.legs.moveTo(shape.stations[leg.from()]);
        shape.legs.lineTo(shape.stations[leg.to()]);
        last = leg.to();
      }
      shape.legCount = survey.sections[s].legs.size();
      for (const QPointF& p : shape.stations) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
      }
      // A straight section has no width or no height; a sliver keeps it among the visible.
      shape.bounds =
          QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-0.01, -0.01, 0.01, 0.01);
      // isNull() is true for a rectangle without width and height, which here means that no
      // section has been added yet. The sliver of 0.01 m on each side keeps a section with a
      // single station from looking like that.
      bounds_ = bounds_.isNull() ? shape.bounds : bounds_.united(shape.bounds);
    }
    for (const ExportNote& note : survey.sections[s].notes) {
      // A note on a station that was not placed has no point to be drawn at, so it is left out.
      if (note.station >= shape.stations.size()) continue;
      notes_.push_back({shape.survey + QLatin1Char('.') + QString::number(note.station),
                        SurveyStation{s, note.station}, note});
    }
    // Added even when the section has no stations: SurveyStation::section is used as an index into
    // shapes_, and skipping one would shift every later section.
    shapes_.push_back(std::move(shape));
  }
  std::set<std::pair<double, double>> seen;
  // Must follow the loop above, as planPoint reads shapes_. Ties whose first stations lie on
  // exactly the same point give one ring, so several ties at one junction are not drawn over each
  // other.
  for (const StationTie& tie : survey.ties) {
    const QPointF at = planPoint(tie.first);
    if (seen.insert({at.x(), at.y()}).second) tiePoints_.push_back(at);
  }
}

std::optional<QRectF> CavePlot::contentBounds() const {
  // Without any placed station there is nothing to fit, which is told apart from a rectangle at
  // the origin.
  if (bounds_.isNull()) return std::nullopt;
  return bounds_;
}

QPointF CavePlot::planPoint(const SurveyStation& station) const {
  // Both indices are checked, and one out of range gives (0, 0). That is also a real point of the
  // plan, so the result alone does not tell that the station was missing.
  if (station.section >= shapes_.size()) return {};
  const auto& stations = shapes_[station.section].stations;
  return station.number < stations.size() ? stations[station.number] : QPointF();
}

QString CavePlot::nameOf(const SurveyStation& station) const {
  if (station.section >= shapes_.size()) return {};
  return shapes_[station.section].survey + QLatin1Char('.') + QString::number(station.number);
}

// The station nearest to a point given in item pixels. Sections whose bounds are out of reach are
// passed over whole, and only the stations of the others are measured.
std::optional<SurveyStation> CavePlot::nearestStation(const QPointF& at) const {
  std::optional<SurveyStation> best;
  double bestDistance = kPickDistance;
  const QPointF point = toPlot(at);
  // The pick distance in metres, for comparing with bounds kept in metres: at 2 pixels per metre
  // the bounds are widened by 4 m. Without it, a pointer just outside a section's bounds would
  // miss its outermost stations.
  const double reach = kPickDistance / scale_;
  for (std::size_t s = 0; s < shapes_.size(); ++s) {
    const Shape& shape = shapes_[s];
    if (!shape.bounds.adjusted(-reach, -reach, reach, reach).contains(point)) continue;
    for (std::size_t k = 0; k < shape.stations.size(); ++k) {
      const double d = distance(toItem(shape.stations[k]), at);
      // Exactly 8 pixels still counts. At equal distances the later station wins, so where two
      // sections share a point, the one later in the cave's order is found.
      if (d <= bestDistance) {
        bestDistance = d;
        best = SurveyStation{s, k};
      }
    }
  }
  return best;
}

QString CavePlot::stationAt(double x, double y) const {
  const std::optional<SurveyStation> found = nearestStation(QPointF(x, y));
  return found ? nameOf(*found) : QString();
}

QPointF CavePlot::stationPoint(const QString& station) const {
  // The last dot divides the name, so a survey name may hold dots itself: "A.1.3" is station 3 of
  // "A.1". A name without a dot, or with nothing before it, is no station.
  const qsizetype dot = station.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {};
  bool number = false;
  const std::size_t n = station.mid(dot + 1).toULongLong(&number);
  // When the text after the dot is not a number, `number` is false and the loop does not run at
  // all.
  for (std::size_t s = 0; number && s < shapes_.size(); ++s) {
    if (shapes_[s].survey.compare(station.left(dot), Qt::CaseInsensitive) == 0 &&
        n < shapes_[s].stations.size()) {
      return toItem(shapes_[s].stations[n]);
    }
  }
  return {};
}

// Gives the first note whose station name matches, ignoring case. The pointer leads into notes_,
// so it must not be kept past the next rebuild().
const ExportNote* CavePlot::noteOf(const QString& station) const {
  for (const Noted& noted : notes_) {
    if (noted.station.compare(station, Qt::CaseInsensitive) == 0) return &noted.note;
  }
  return nullptr;
}

QString CavePlot::noteAt(const QString& station) const {
  const ExportNote* note = station.isEmpty() ? nullptr : noteOf(station);
  return note ? QString::fromStdString(noteBody(*note)) : QString();
}

QString CavePlot::noteKindAt(const QString& station) const {
  const ExportNote* note = station.isEmpty() ? nullptr : noteOf(station);
  if (!note) return {};
  // Any kind other than a lead or a tie-off counts as text, the same split that drawNotes makes
  // for its markers.
  switch (note->kind) {
    case NoteKind::Lead:
      return QStringLiteral("lead");
    case NoteKind::TieOff:
      return QStringLiteral("tie-off");
    default:
      return QStringLiteral("text");
  }
}

void CavePlot::clickedAt(const QPointF& at) {
  if (!session_) return;
  const std::optional<SurveyStation> found = nearestStation(at);
  // The station's indices mean something only in the view the shapes were made from, so that view
  // is handed over with them.
  if (found && view_) session_->pickStation(*view_, *found);
}

void CavePlot::hoverMoveEvent(QHoverEvent* event) {
  const std::optional<SurveyStation> found = nearestStation(event->position());
  const QString name = found ? nameOf(*found) : QString();
  // Only a change of station is passed on; moving about within reach of the same one causes no
  // signal and no repaint. hovered_ is set first, so that whoever handles the signal reads the new
  // name and note.
  if (name != hovered_) {
    hovered_ = name;
    if (session_) session_->setHoveredStation(hovered_);
    emit hoveredStationChanged();
    update();
  }
  event->accept();
}

void CavePlot::hoverLeaveEvent(QHoverEvent* event) {
  // When the pointer leaves the item no more moves arrive, so the name is cleared here; otherwise
  // its ring and label would stay on the plan.
  if (!hovered_.isEmpty()) {
    hovered_.clear();
    if (session_) session_->setHoveredStation(hovered_);
    emit hoveredStationChanged();
    update();
  }
  event->accept();
}

void CavePlot::paint(QPainter* painter) {
  painter->setRenderHint(QPainter::Antialiasing);
  // The item's area in plan metres, widened by 20 pixels on each side so that something centred
  // just outside the edge still shows the part that reaches in.
  const QRectF visible(toPlot(QPointF(-20, -20)), toPlot(QPointF(width() + 20, height() + 20)));
  if (view_) {
    drawLoop(painter);
    painter->save();
    // Lets the painter map the paths from metres to pixels, so zooming needs no new paths. The
    // final true adds this to the transform the painter already has instead of replacing it.
    painter->setTransform(QTransform(scale_, 0, 0, scale_, offset_.x(), offset_.y()), true);
    painter->setBrush(Qt::NoBrush);
    // Many legs in view are drawn one pixel wide: the painter draws those several times faster
    // than wider ones, and they would run into each other anyway.
    std::size_t legsShown = 0;
    // Counts all legs of each section whose bounds touch the visible area, not just the legs in
    // sight: an estimate that costs one test per section.
    for (const Shape& shape : shapes_) {
      if (visible.intersects(shape.bounds)) legsShown += shape.legCount;
    }
    const double legWidth = legsShown > kThinLegs ? 1 : 2;
    for (const Shape& shape : shapes_) {
      if (shape.stations.empty() || !visible.intersects(shape.bounds)) continue;
      QPen pen(shape.joined ? shape.colour : kApart, legWidth,
               shape.joined ? Qt::SolidLine : Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
      // A cosmetic pen keeps its width in pixels under the transform; otherwise a width of 2 would
      // be 2 m of cave.
      pen.setCosmetic(true);
      painter->setPen(pen);
      painter->drawPath(shape.legs);
    }
    // From here on points are converted with toItem one by one, so the metre transform has to be
    // gone or they would be scaled twice.
    painter->restore();
    // The names under the marks, so a blunder or a pick stays in sight.
    if (stationsShown()) {
      drawStations(painter, visible);
    } else if (shapes_.size() <= kNamedSections) {
      drawSurveyNames(painter, visible);
    }
    drawSuspect(painter);
    drawMarks(painter);
  }
  drawScaleBar(painter, scale_, height());
  drawNorthArrow(painter, width());
}

void CavePlot::drawLoop(QPainter* painter) const {
  // The records of the state the shapes were made from, not of a later one not yet drawn.
  const Loop* shown = session_ && session_->view() == view_ ? session_->shownLoop() : nullptr;
  if (!shown) return;
  const Loop& loop = *shown;
  painter->setPen(
      QPen(loop.bad ? kLoop : kGoodLoop, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  for (const LoopRun& run : loop.runs) {
    if (run.section >= shapes_.size()) continue;
    const auto& stations = shapes_[run.section].stations;
    QPolygonF line;
    const bool forward = run.to >= run.from;
    // A run may go down as well as up, and k is unsigned, so the end is tested after the station
    // is added and before k changes. A run from 3 to 0 visits 3, 2, 1, 0 and stops without
    // stepping below zero; a run from 2 to 2 visits one station.
    for (std::size_t k = run.from;; k = forward ? k + 1 : k - 1) {
      if (k < stations.size()) line << toItem(stations[k]);
      if (k == run.to) break;
    }
    painter->drawPolyline(line);
  }
}

void CavePlot::drawSuspect(QPainter* painter) const {
  const SuspectLeg* suspect =
      session_ && session_->view() == view_ ? session_->shownSuspect() : nullptr;
  if (!suspect) return;
  const SurveyLeg& which = suspect->leg;
  // Indexed without a check: this relies on the suspect belonging to view_, which the comparison
  // of views above is there to ensure.
  const ExportSection& section = view_->survey.survey.sections[which.section];
  const ExportLeg& leg = section.legs[which.leg];
  const QPointF from = toItem(planPoint({which.section, leg.from()}));
  const QPointF to = toItem(planPoint({which.section, leg.to()}));
  painter->setPen(QPen(kBlunder, 5, Qt::SolidLine, Qt::RoundCap));
  painter->drawLine(from, to);
  // The label sits at the middle of the leg, and the leg goes by the number of its first station:
  // from station 4 of B02 it reads "B02 leg 4?".
  drawLabel(painter, (from + to) / 2,
            QStringLiteral("%1 leg %2?").arg(shapes_[which.section].survey).arg(leg.from()), true);
}

void CavePlot::drawStations(QPainter* painter, const QRectF& visible) const {
  QFont font = painter->font();
  font.setPixelSize(10);
  painter->setFont(font);
  const QFontMetricsF metrics(font);
  int drawn = 0;
  // The cells of a grid of 8 pixels that a name covers already: each name is drawn only where it
  // covers none, so a point two sections share, or stations close together, is named once.
  constexpr double kCell = 8;
  std::set<std::pair<int, int>> taken;
  const auto cellsOf = [&](const QRectF& box) {
    std::vector<std::pair<int, int>> cells;
    // Rounded down with floor, as a plain cast would put -3 and 3 in the same cell. A box from x =
    // -3 to x = 20 covers the columns -1 to 2.
    for (int x = static_cast<int>(std::floor(box.left() / kCell));
         x <= static_cast<int>(std::floor(box.right() / kCell)); ++x) {
      for (int y = static_cast<int>(std::floor(box.top() / kCell));
           y <= static_cast<int>(std::floor(box.bottom() / kCell)); ++y) {
        cells.emplace_back(x, y);
      }
    }
    return cells;
  };
  for (const Shape& shape : shapes_) {
    if (!visible.intersects(shape.bounds)) continue;
    // `drawn` counts dots, named or not, over all sections; at 4000 the drawing stops, which
    // bounds the time one repaint can take.
    for (std::size_t k = 0; k < shape.stations.size() && drawn < 4000; ++k) {
      if (!visible.contains(shape.stations[k])) continue;
      const QPointF at = toItem(shape.stations[k]);
      painter->setPen(Qt::NoPen);
      painter->setBrush(shape.joined ? shape.colour : kApart);
      painter->drawEllipse(at, 2.5, 2.5);
      ++drawn;
      // In full, as sections cross and share points.
      const QString label = shape.survey + QLatin1Char('.') + QString::number(k);
      // drawText below takes the baseline, while a box starts at its top, so the ascent is taken
      // off to make the box cover the text.
      const QRectF box(at + QPointF(4, -4 - metrics.ascent()),
                       QSizeF(metrics.horizontalAdvance(label), metrics.height()));
      const std::vector<std::pair<int, int>> cells = cellsOf(box);
      // Only the name is given up when one of its cells is taken; the dot has been drawn already.
      // Sections earlier in the cave's order therefore get their names first.
      if (std::any_of(cells.begin(), cells.end(),
                      [&](const auto& cell) { return taken.count(cell) > 0; })) {
        continue;
      }
      taken.insert(cells.begin(), cells.end());
      painter->setPen(kInk);
      painter->drawText(at + QPointF(4, -4), label);
    }
  }
}

void CavePlot::drawSurveyNames(QPainter* painter, const QRectF& visible) const {
  QFont font = painter->font();
  font.setPixelSize(11);
  font.setBold(true);
  painter->setFont(font);
  const QFontMetricsF metrics(font);
  for (const Shape& shape : shapes_) {
    // At least two stations are needed, since the direction is taken from the middle station to
    // the one before it: with one, middle would be 0 and middle - 1 would wrap round.
    if (shape.stations.size() < 2 || !visible.intersects(shape.bounds)) continue;
    // Beside the middle of the section, away from its ties at either end.
    const std::size_t middle = shape.stations.size() / 2;
    const QPointF at = toItem(shape.stations[middle]);
    const QPointF along = toItem(shape.stations[middle - 1]) - at;
    const double length = std::hypot(along.x(), along.y());
    // The leg's direction turned by a right angle and made one pixel long. With the previous
    // station 10 pixels to the left, along is (-10, 0) and side is (0, 1), below the leg. Where
    // both stations fall on one point there is no direction, and the name goes above.
    const QPointF side = length > 0 ? QPointF(along.y(), -along.x()) / length : QPointF(0, -1);
    QRectF box = metrics.boundingRect(shape.survey);
    // Half the width is added so that a name pushed sideways clears the leg too: a box 40 pixels
    // wide has its centre 28 pixels away.
    box.moveCenter(at + side * (box.width() / 2 + 8));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(255, 255, 255, 200));
    painter->drawRoundedRect(box.adjusted(-3, -1, 3, 1), 3, 3);
    painter->setPen(shape.joined ? shape.colour : kApart);
    painter->drawText(box, Qt::AlignCenter, shape.survey);
  }
}

void CavePlot::drawLabel(QPainter* painter, const QPointF& at, const QString& text,
                         bool strong) const {
  QFont font = painter->font();
  font.setPixelSize(12);
  font.setBold(strong);
  painter->setFont(font);
  const QFontMetricsF metrics(font);
  QRectF box = metrics.boundingRect(text).adjusted(-5, -3, 5, 3);
  // Puts the box up and to the right of the point: its left edge 10 pixels to the right, its lower
  // edge 6 pixels above.
  box.moveTopLeft(at + QPointF(10, -box.height() - 6));
  painter->setPen(QPen(QColor(0, 0, 0, 60), 1));
  painter->setBrush(QColor(255, 255, 255, 235));
  painter->drawRoundedRect(box, 3, 3);
  painter->setPen(strong ? kBlunder : kInk);
  painter->drawText(box, Qt::AlignCenter, text);
}

// Draws the marks in layers, later ones over earlier ones: ties, fix, notes, picked stations, and
// the hovered station on top. It reads view_ without a test, so it may be called only while there
// is a view.
void CavePlot::drawMarks(QPainter* painter) const {
  // Ties: a ring round the point two stations share; small while many are in a view of the
  // whole, so they do not hide the legs.
  const bool crowded = tiePoints_.size() > kCrowdedTies && !stationsShown();
  const double ring = crowded ? 2.5 : 4.5;
  painter->setPen(QPen(kInk, crowded ? 1 : 1.5));
  painter->setBrush(Qt::white);
  for (const QPointF& tie : tiePoints_) painter->drawEllipse(toItem(tie), ring, ring);

  // The fix: a triangle on its station.
  if (const auto& fix = view_->survey.fix) {
    const QPointF at = toItem(planPoint(fix->station));
    QPolygonF triangle{at + QPointF(0, -9), at + QPointF(8, 5), at + QPointF(-8, 5)};
    painter->setPen(QPen(Qt::white, 1.5));
    painter->setBrush(kInk);
    painter->drawPolygon(triangle);
    QFont font = painter->font();
    font.setPixelSize(11);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(kInk);
    painter->drawText(at + QPointF(10, 12), QStringLiteral("Fix ") + nameOf(fix->station));
  }

  drawNotes(painter);

  if (session_) {
    for (const SurveyStation& picked : session_->pickedStations()) {
      const QPointF at = toItem(planPoint(picked));
      painter->setPen(QPen(kPicked, 3));
      painter->setBrush(Qt::NoBrush);
      painter->drawEllipse(at, 8, 8);
      drawLabel(painter, at, nameOf(picked), false);
    }
  }
  if (!hovered_.isEmpty()) {
    // Looked up by name at each paint, so the ring follows the station when the plan is zoomed,
    // panned or rebuilt.
    const QPointF at = stationPoint(hovered_);
    painter->setPen(QPen(kInk, 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(at, 6, 6);
    const QString note = hoveredNote();
    drawLabel(painter, at, note.isEmpty() ? hovered_ : hovered_ + QStringLiteral("  ") + note,
              false);
  }
}

void CavePlot::drawNotes(QPainter* painter) const {
  // A lead as a diamond, a tie-off as a square, free text as a dot; beside the station, so that
  // the station and a tie on it stay in sight.
  for (const Noted& noted : notes_) {
    // The shift is added after the conversion to pixels, so the marker stays 9 pixels left of and
    // above its station at any scale.
    const QPointF at = toItem(planPoint(noted.at)) + QPointF(-9, -9);
    painter->setPen(QPen(Qt::white, 1.5));
    switch (noted.note.kind) {
      case NoteKind::Lead:
        painter->setBrush(kLead);
        painter->drawPolygon(QPolygonF{at + QPointF(0, -6), at + QPointF(6, 0), at + QPointF(0, 6),
                                       at + QPointF(-6, 0)});
        break;
      case NoteKind::TieOff:
        painter->setBrush(kTieOff);
        painter->drawRect(QRectF(at - QPointF(4.5, 4.5), QSizeF(9, 9)));
        break;
      default:
        painter->setBrush(kTextNote);
        painter->drawEllipse(at, 4.5, 4.5);
        break;
    }
  }
}

}  // namespace korbi
