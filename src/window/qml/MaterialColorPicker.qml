import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The material design palette: the colour families on the left, the shades of the chosen family
// on the right. Each shade picked is reported; the current colour is marked where it appears.
Item {
    id: picker

    property color currentColor
    // The family whose shades are shown: at first the one holding the current colour.
    property int family: Math.max(0, MaterialPalette.familyOf(currentColor))

    signal picked(color colour)

    implicitWidth: 320
    implicitHeight: 200

    // The family is the picker's own choice from now on.
    Component.onCompleted: family = family

    RowLayout {
        anchors.fill: parent
        spacing: 8

        ListView {
            objectName: "pickerFamilies"
            Layout.preferredWidth: 52
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: MaterialPalette.families
            ScrollBar.vertical: ScrollBar {}

            delegate: AbstractButton {
                required property var modelData
                required property int index

                objectName: "pickerFamily_" + modelData.name
                width: 44
                height: 44
                onClicked: picker.family = index

                background: Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    radius: 18
                    color: modelData.shades[5].color
                    border.width: index === picker.family ? 3 : 0
                    border.color: Material.foreground
                }
            }
        }

        ListView {
            objectName: "pickerShades"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: MaterialPalette.families[picker.family].shades
            ScrollBar.vertical: ScrollBar {}

            delegate: AbstractButton {
                id: shade
                required property var modelData

                readonly property bool dark: modelData.color.hslLightness < 0.6

                objectName: "pickerShade_" + modelData.label
                width: ListView.view.width
                height: 36
                onClicked: picker.picked(modelData.color)

                background: Rectangle { color: shade.modelData.color }

                contentItem: RowLayout {
                    Label {
                        text: shade.modelData.label
                        color: shade.dark ? "white" : "black"
                        Layout.leftMargin: 12
                    }
                    Label {
                        text: shade.modelData.color.toString().toUpperCase()
                        color: shade.dark ? "white" : "black"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Label {
                        text: "\ue5ca"
                        font.family: "Material Icons"
                        font.pixelSize: 20
                        visible: Qt.colorEqual(shade.modelData.color, picker.currentColor)
                        color: shade.dark ? "white" : "black"
                        Layout.rightMargin: 12
                    }
                }
            }
        }
    }
}
