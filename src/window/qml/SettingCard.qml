import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The card of one group of instrument parameters: icon, title, subtitle and its controls. A
// locked card is tinted and its controls are not created at all.
Item {
    id: root

    property string glyph
    property string title
    property string subtitle
    property Component actions
    property bool locked: false
    // The lock (a Settings lock value) that the corner button toggles; -1 for a card without
    // one, which has no button.
    property int lockFlag: -1
    // The controls take the card's whole width instead of their natural width.
    property bool actionsFillWidth: false

    implicitHeight: card.implicitHeight
    implicitWidth: card.implicitWidth

    Pane {
        id: card
        width: root.width
        padding: 0
        contentHeight: content.implicitHeight
        contentWidth: content.implicitWidth
        Material.elevation: 1
        Material.background: "white"

        Rectangle {
            objectName: root.objectName + "Tint"
            anchors.fill: parent
            color: root.locked ? Qt.rgba(0, 0, 0, 0.12) : "transparent"
        }

        ColumnLayout {
            id: content
            width: parent.width
            spacing: 0

            RowLayout {
                spacing: 32
                Layout.fillWidth: true
                Layout.margins: 16

                Label {
                    text: root.glyph
                    font.family: "Material Icons"
                    font.pixelSize: 24
                    color: Material.secondaryTextColor
                }

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Label {
                        objectName: root.objectName + "Title"
                        text: root.title
                        font.pixelSize: 16
                    }
                    Label {
                        objectName: root.objectName + "Subtitle"
                        text: root.subtitle
                        color: Material.secondaryTextColor
                    }
                }
            }

            Loader {
                objectName: root.objectName + "Actions"
                active: !root.locked
                visible: active
                sourceComponent: root.actions
                Layout.fillWidth: root.actionsFillWidth
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
            }
        }
    }

    // Laid over the card's top-left corner; it only changes the page's flag, so it stays
    // enabled while a command runs.
    IconButton {
        objectName: root.objectName + "Lock"
        visible: root.lockFlag >= 0
        glyph: root.locked ? "\ue897" : "\ue898"
        font.pixelSize: 20
        padding: 4
        x: -width / 2
        y: -height / 2
        Material.foreground: Material.accentColor
        onClicked: Settings.toggleLock(root.lockFlag)
    }
}
