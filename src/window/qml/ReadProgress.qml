import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A running survey or file read: an indeterminate bar, the bytes and rate so far, and Cancel,
// which keeps what arrived as an incomplete transfer.
Pane {
    id: progress

    // Prefix of the object names, one per tab.
    property string name

    Material.background: Material.color(Material.Blue, Material.Shade50)
    padding: 8

    RowLayout {
        anchors.fill: parent
        spacing: 16

        ProgressBar {
            objectName: progress.name + "ProgressBar"
            indeterminate: true
            Layout.preferredWidth: 200
        }
        Label {
            objectName: progress.name + "ProgressText"
            text: Page.progressText
            textFormat: Text.PlainText
            Layout.fillWidth: true
        }
        Button {
            objectName: progress.name + "CancelButton"
            text: "Cancel"
            flat: true
            onClicked: Page.cancelCommand()
        }
    }
}
