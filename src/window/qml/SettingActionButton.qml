import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A text button of natural size, or of the given box with its label at the left.
Button {
    id: control

    // 0 keeps the natural size.
    property real boxWidth: 0
    property real boxHeight: 0
    readonly property bool boxed: boxWidth !== 0 || boxHeight !== 0

    flat: true
    Layout.preferredWidth: boxWidth !== 0 ? boxWidth : -1
    Layout.preferredHeight: boxHeight !== 0 ? boxHeight : -1

    contentItem: Label {
        text: control.text
        font: control.font
        horizontalAlignment: control.boxed ? Text.AlignLeft : Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.enabled ? control.Material.accentColor : control.Material.hintTextColor
    }
}
