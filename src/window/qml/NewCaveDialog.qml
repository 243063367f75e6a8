import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A new cave: its name here, then its folder in the folder dialog.
Dialog {
    id: dialog

    objectName: "newCaveDialog"
    title: "New cave"
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 420

    readonly property bool acceptable: nameField.text.trim() !== ""

    onAboutToShow: nameField.text = ""
    onOpened: nameField.forceActiveFocus()

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        ok.objectName = "newCaveOk"
        ok.enabled = Qt.binding(() => dialog.acceptable)
        ok.text = "Choose its folder..."
    }

    onAccepted: {
        if (acceptable)
            CaveSession.createFromWindow(nameField.text.trim())
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        LabeledTextField {
            id: nameField
            objectName: "newCaveName"
            label: "The cave's name"
            hint: "as the exports' title, e.g. Green Spring"
            Layout.fillWidth: true
            onAccepted: if (dialog.acceptable) dialog.accept()
        }
        Label {
            text: "The cave is kept in a folder of its own: its cave.json and a copy of every "
                  + "transfer it draws from, so the folder alone rebuilds every export."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
    }
}
