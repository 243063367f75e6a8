#pragma once

#include <QString>

class QPainter;

// What every plot of the window draws besides the survey: a scale bar and a north arrow.
namespace korbi {

// "12 m", "50 cm".
QString lengthText(double metres);

// A round length for a scale bar no longer than `maximum`: 1, 2 or 5 times a power of ten.
double roundScaleLength(double maximum);

// A bar of a round length in the bottom left corner of a plot `height` pixels high, drawn at
// `scale` pixels per metre.
void drawScaleBar(QPainter* painter, double scale, double height);

// An arrow pointing up, marked N, in the top right corner of a plot `width` pixels wide.
void drawNorthArrow(QPainter* painter, double width);

}  // namespace korbi
