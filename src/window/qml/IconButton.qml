import QtQuick
import QtQuick.Controls

// An icon of the material design icon set as a button, with an optional tooltip.
ToolButton {
    id: control

    // The icon's code point in the "Material Icons" font.
    property string glyph
    property string tooltip

    text: glyph
    font.family: "Material Icons"
    font.pixelSize: 24

    ToolTip.visible: tooltip !== "" && hovered
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
