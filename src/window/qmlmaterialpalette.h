#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QVariantList>

namespace korbi {

// The material design palette offered by the colour picker: 19 colour families, each with its
// shades 50 to 900 and, for most families, the accents A100 to A700.
class MaterialPalette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // Each family: {name, shades: [{label, color}]}, in the palette's usual order.
  Q_PROPERTY(QVariantList families READ families CONSTANT)

 public:
  using QObject::QObject;

  QVariantList families() const;
  // The family holding `colour` (alpha ignored), or -1 when it is no palette colour.
  Q_INVOKABLE int familyOf(const QColor& colour) const;
  // The page keeps colours as 0xAARRGGBB numbers; the window shows them as colours.
  Q_INVOKABLE QColor colorOf(quint32 argb) const { return QColor::fromRgba(argb); }
  Q_INVOKABLE quint32 argbOf(const QColor& colour) const { return colour.rgba(); }
};

}  // namespace korbi
