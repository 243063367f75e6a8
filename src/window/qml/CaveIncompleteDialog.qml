import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Asks before a transfer that did not arrive whole goes into the cave, naming what it lacks; only
// the sections that arrived are added, and only when told.
Dialog {
    id: dialog

    objectName: "caveIncompleteDialog"
    title: "Add an incomplete transfer?"
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 520

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        ok.objectName = "caveIncompleteOk"
        ok.text = "Add what arrived"
        standardButton(Dialog.Cancel).objectName = "caveIncompleteCancel"
    }

    onAccepted: CaveSession.confirmIncompleteAdd()
    onRejected: CaveSession.cancelIncompleteAdd()

    Label {
        objectName: "caveIncompleteQuestion"
        anchors.fill: parent
        text: CaveSession.incompleteQuestion
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
