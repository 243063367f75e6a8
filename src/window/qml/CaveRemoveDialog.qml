import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Asks before a section leaves the cave, naming what goes with it: the corrections with their
// reasons, the notes, the surveys split off it, its ties and the fix. Undo brings all of it back.
Dialog {
    id: dialog

    objectName: "caveRemoveDialog"
    title: CaveSession.removal.title
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 560

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        ok.objectName = "caveRemoveOk"
        ok.text = "Remove"
        standardButton(Dialog.Cancel).objectName = "caveRemoveCancel"
    }

    onAccepted: CaveSession.remove(CaveSession.removal.survey)

    component Heading: Label {
        font.weight: Font.Medium
        Layout.topMargin: 6
        Layout.fillWidth: true
    }
    component Entry: Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Material.secondaryTextColor
        leftPadding: 12
        Layout.fillWidth: true
    }

    ScrollView {
        anchors.fill: parent
        implicitHeight: Math.min(listed.implicitHeight, 360)
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: listed
            width: parent.width
            spacing: 2

            Label {
                objectName: "caveRemoveText"
                text: CaveSession.removal.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Heading {
                visible: corrections.count > 0
                text: "Corrections"
            }
            Repeater {
                id: corrections
                model: CaveSession.removal.corrections
                Entry {
                    required property int index
                    required property string line
                    objectName: "caveRemoveCorrection_" + index
                    text: "\u2022 " + line
                }
            }
            Heading {
                visible: notes.count > 0
                text: "Notes"
            }
            Repeater {
                id: notes
                model: CaveSession.removal.notes
                Entry {
                    required property int index
                    required property string line
                    objectName: "caveRemoveNote_" + index
                    text: "\u2022 " + line
                }
            }
            Heading {
                visible: splits.count > 0
                text: "Surveys split off it"
            }
            Repeater {
                id: splits
                model: CaveSession.removal.splits
                Entry {
                    required property int index
                    required property string modelData
                    objectName: "caveRemoveSplit_" + index
                    text: "\u2022 " + modelData
                }
            }
            Heading {
                visible: ties.count > 0
                text: "Ties and fix"
            }
            Repeater {
                id: ties
                model: CaveSession.removal.ties
                Entry {
                    required property string modelData
                    text: "\u2022 " + modelData
                }
            }
            Label {
                text: "Undo brings all of it back."
                color: Material.secondaryTextColor
                Layout.topMargin: 8
            }
        }
    }
}
