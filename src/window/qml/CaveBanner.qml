import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A line of news above the cave: what the last change said, or why a request did not happen;
// its cross lets go of it.
Pane {
    id: banner
    property alias text: bannerText.text
    property alias textName: bannerText.objectName
    property color ink
    width: parent ? parent.width : implicitWidth
    padding: 8
    leftPadding: 16

    RowLayout {
        anchors.fill: parent
        spacing: 8

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(bannerText.implicitHeight, 110)
            clip: true

            Label {
                id: bannerText
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: banner.ink
                // The library's tables of sections line up in a fixed-width face.
                font.family: text.indexOf("\n") >= 0 ? "monospace" : Qt.application.font.family
                font.pixelSize: 13
            }
        }
        IconButton {
            glyph: "\ue5cd"
            tooltip: "Dismiss"
            font.pixelSize: 18
            implicitWidth: 32
            implicitHeight: 32
            Material.foreground: banner.ink
            onClicked: CaveSession.dismissMessage()
        }
    }
}
