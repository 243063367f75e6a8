#include "window/plotmarks.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace korbi {
namespace {

const QColor kInkColour(0x61, 0x61, 0x61);

}  // namespace

QString lengthText(double metres) {
  const double size = std::abs(metres);
  return size >= 1.0 || size < 1e-9 ? QStringLiteral("%1 m").arg(size < 1e-9 ? 0.0 : metres)
                                    : QStringLiteral("%1 cm").arg(std::lround(metres * 100));
}

double roundScaleLength(double maximum) {
  if (!(maximum > 0) || !std::isfinite(maximum)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(maximum)));
  for (const double step : {5.0, 2.0, 1.0})
    if (step * power <= maximum) return step * power;
  return power;
}

void drawScaleBar(QPainter* painter, double scale, double height) {
  const double metres = roundScaleLength(120.0 / scale);
  const double pixels = metres * scale;
  const QPointF start(16, height - 16);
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

void drawNorthArrow(QPainter* painter, double width) {
  const QPointF tip(width - 28, 14);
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

}  // namespace korbi
