import QtQuick
import QtQuick.Controls

// The instrument's known WIFI networks, each with its delete button.
Column {
    id: list

    property var networks: []
    property bool actionEnabled: true

    signal remove(string network)

    Repeater {
        model: list.networks

        Row {
            required property string modelData

            IconButton {
                objectName: "removeFromWifiList_" + modelData
                glyph: "\ue872"
                enabled: list.actionEnabled
                onClicked: list.remove(modelData)
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                textFormat: Text.PlainText
            }
        }
    }
}
