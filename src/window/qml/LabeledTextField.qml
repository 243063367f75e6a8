import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A text field with a label that floats above it once the field has focus or text; the hint
// shows inside the empty field meanwhile.
TextField {
    id: field

    property string label
    property string hint
    readonly property bool labelFloating: activeFocus || text !== ""

    placeholderText: labelFloating ? hint : label
    topPadding: 22

    Label {
        objectName: field.objectName + "Label"
        visible: field.labelFloating
        text: field.label
        font.pixelSize: 12
        color: field.activeFocus ? field.Material.accentColor : field.Material.hintTextColor
        x: field.leftPadding
        y: 4
    }
}
