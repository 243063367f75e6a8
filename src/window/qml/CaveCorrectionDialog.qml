import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A correction over the readings of a leg, a split of its survey at a station, or a note on a
// station: the value and the reason, as `cave correct` and `cave note` take them. The cave's own
// checks decide: a value it refuses is shown here with its reason, and nothing is changed.
Dialog {
    id: dialog

    objectName: "caveCorrectionDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 480

    // "drop", "length", "heading", "depth-in", "depth-out", "split" or "note".
    property string what: ""
    property string leg: ""         // the leg, by the station it starts from
    property var stations: []       // the stations a split or note may be on
    property string currentValue: ""
    property string problem: ""

    readonly property bool reading: what !== "drop" && what !== "split" && what !== "note"
    readonly property string station: stationBox.currentText

    readonly property var readingNames: ({
        "length": "length", "heading": "heading", "depth-in": "depth in", "depth-out": "depth out"
    })
    readonly property var readingUnits: ({
        "length": "m", "heading": "\u00b0", "depth-in": "m", "depth-out": "m"
    })

    // Asks for a new reading of the leg, or for the reason it is dropped.
    function openForLeg(kind, legName, value) {
        what = kind
        leg = legName
        stations = []
        currentValue = value
        title = kind === "drop" ? "Drop leg " + legName
                                : "Replace the " + readingNames[kind] + " of leg " + legName
        valueField.text = ""
        reasonField.text = ""
        problem = ""
        open()
        if (reading)
            valueField.forceActiveFocus()
        else
            reasonField.forceActiveFocus()
    }

    // Asks where to split and why, or for a note (`note` the station's note to start from).
    function openForStation(kind, names, first, note) {
        what = kind
        leg = ""
        stations = names
        stationBox.currentIndex = Math.max(0, names.indexOf(first))
        title = kind === "split" ? "Split the survey" : "Note on a station"
        valueField.text = ""
        reasonField.text = ""
        noteField.text = note && note.text ? note.text : ""
        leadButton.checked = !!note && note.kind === "lead"
        tieOffButton.checked = !!note && note.kind === "tie-off"
        textButton.checked = !leadButton.checked && !tieOffButton.checked
        problem = ""
        open()
        if (kind === "split")
            nameField.forceActiveFocus()
        else
            noteField.forceActiveFocus()
    }

    // Makes the change; a refusal stays in the dialog with its reason.
    function apply() {
        let done = false
        if (what === "split")
            done = CaveSession.split(station, nameField.text, reasonField.text)
        else if (what === "note")
            done = CaveSession.note(station, leadButton.checked ? "lead"
                                             : tieOffButton.checked ? "tie-off" : "text",
                                    noteField.text)
        else
            done = CaveSession.correctLeg(leg, what, valueField.text, reasonField.text)
        if (done)
            close()
        else
            problem = CaveSession.problem
    }

    footer: DialogButtonBox {
        Button {
            objectName: "caveCorrectionOk"
            text: dialog.what === "note" ? "Write the note"
                  : dialog.what === "split" ? "Split" : dialog.what === "drop" ? "Drop" : "Replace"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.apply()
        }
        Button {
            objectName: "caveCorrectionCancel"
            text: "Cancel"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            visible: dialog.reading || dialog.what === "drop"
            text: dialog.what === "drop"
                  ? "The leg is left out and its two stations become one point, as a tie makes them; the readings as recorded stay in the transfer and in the exports' comments."
                  : "Recorded: " + dialog.currentValue + " " + (dialog.readingUnits[dialog.what] || "")
                    + ". The reading as recorded stays in the transfer and in the exports' comments."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
        Label {
            visible: dialog.what === "split"
            text: "The stations from the one chosen on become a new survey numbered from 0, tied to this one; ties and the fix on them go with them."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
        RowLayout {
            visible: dialog.what === "split" || dialog.what === "note"
            Layout.fillWidth: true
            Label { text: dialog.what === "split" ? "Split at" : "Station" }
            ComboBox {
                id: stationBox
                objectName: "caveCorrectionStation"
                model: dialog.stations
                Layout.fillWidth: true
            }
        }
        LabeledTextField {
            id: valueField
            objectName: "caveCorrectionValue"
            visible: dialog.reading
            label: "New " + (dialog.readingNames[dialog.what] || "") + " ("
                   + (dialog.readingUnits[dialog.what] || "") + ")"
            hint: CaveSession.readingRange(dialog.what)
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Layout.fillWidth: true
            onAccepted: reasonField.forceActiveFocus()
        }
        LabeledTextField {
            id: nameField
            objectName: "caveCorrectionName"
            visible: dialog.what === "split"
            label: "Name of the new survey (optional)"
            hint: "Letters, digits and _; empty for the next free _2, _3, ..."
            Layout.fillWidth: true
        }
        RowLayout {
            visible: dialog.what === "note"
            spacing: 0
            RadioButton { id: leadButton; objectName: "caveNoteLead"; text: "Lead" }
            RadioButton { id: tieOffButton; objectName: "caveNoteTieOff"; text: "Tie-off" }
            RadioButton { id: textButton; objectName: "caveNoteText"; text: "Note"; checked: true }
        }
        LabeledTextField {
            id: noteField
            objectName: "caveNoteField"
            visible: dialog.what === "note"
            label: "Text"
            hint: "What is there: \"low arch, going on\""
            Layout.fillWidth: true
            onAccepted: dialog.apply()
        }
        LabeledTextField {
            id: reasonField
            objectName: "caveCorrectionReason"
            visible: dialog.what !== "note"
            label: "Reason"
            hint: "Why: \"read 90 degrees off\", \"a repeated shot\""
            Layout.fillWidth: true
            onAccepted: dialog.apply()
        }
        Label {
            objectName: "caveCorrectionProblem"
            visible: dialog.problem !== ""
            text: dialog.problem
            textFormat: Text.PlainText
            color: Material.color(Material.Red)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
