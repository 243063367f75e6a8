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

    // The correction (CaveSession.Drop, .Length, .Heading, .DepthIn, .DepthOut, .Split), unless
    // it asks for a note.
    property int kind: CaveSession.Drop
    property bool noting: false
    property string leg: ""         // the leg, by the station it starts from
    property var stations: []       // the stations a split or note may be on
    property string currentValue: ""
    property string problem: ""

    readonly property bool reading: !noting && CaveSession.replacesReading(kind)
    readonly property string station: stationBox.currentText

    // Asks for a new reading of the leg (`value` the reading as recorded), or for the reason it
    // is dropped.
    function openForLeg(correction, legName, value) {
        kind = correction
        noting = false
        leg = legName
        stations = []
        currentValue = value
        title = CaveSession.correctionTitle(correction, legName)
        valueField.text = ""
        reasonField.text = ""
        problem = ""
        open()
        if (reading)
            valueField.forceActiveFocus()
        else
            reasonField.forceActiveFocus()
    }

    function openStations(names, first) {
        leg = ""
        stations = names
        stationBox.currentIndex = Math.max(0, names.indexOf(first))
        valueField.text = ""
        reasonField.text = ""
        problem = ""
    }

    // Asks where to split and why.
    function openForSplit(names, first) {
        kind = CaveSession.Split
        noting = false
        openStations(names, first)
        title = CaveSession.correctionTitle(CaveSession.Split, "")
        open()
        nameField.forceActiveFocus()
    }

    // Asks for a note, starting from the station's note (`note`: {kind, text}, or empty).
    function openForNote(names, first, note) {
        noting = true
        openStations(names, first)
        title = "Note on a station"
        noteField.text = note && note.text ? note.text : ""
        const noted = note && note.text ? note.kind : CaveSession.Text
        leadButton.checked = noted === CaveSession.Lead
        tieOffButton.checked = noted === CaveSession.TieOff
        textButton.checked = noted === CaveSession.Text
        open()
        noteField.forceActiveFocus()
    }

    // Makes the change; a refusal stays in the dialog with its reason.
    function apply() {
        let done = false
        if (noting)
            done = CaveSession.note(station, leadButton.checked ? CaveSession.Lead
                                             : tieOffButton.checked ? CaveSession.TieOff
                                                                    : CaveSession.Text,
                                    noteField.text)
        else if (kind === CaveSession.Split)
            done = CaveSession.split(station, nameField.text, reasonField.text)
        else
            done = CaveSession.correctLeg(leg, kind, valueField.text, reasonField.text)
        if (done)
            close()
        else
            problem = CaveSession.problem
    }

    footer: DialogButtonBox {
        Button {
            objectName: "caveCorrectionOk"
            text: dialog.noting ? "Write the note" : CaveSession.correctionAction(dialog.kind)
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
            visible: !dialog.noting && dialog.kind === CaveSession.Drop
            text: "The leg is left out and its two stations become one point, as a tie makes them; the readings as recorded stay in the transfer and in the exports' comments."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
        Label {
            objectName: "caveCorrectionRecorded"
            visible: dialog.reading
            text: "Recorded: " + dialog.currentValue
                  + ". The reading as recorded stays in the transfer and in the exports' comments."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
        Label {
            visible: !dialog.noting && dialog.kind === CaveSession.Split
            text: "The stations from the one chosen on become a new survey numbered from 0, tied to this one; ties and the fix on them go with them."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
        RowLayout {
            visible: dialog.stations.length > 0
            Layout.fillWidth: true
            Label { text: dialog.noting ? "Station" : "Split at" }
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
            label: CaveSession.readingLabel(dialog.kind)
            hint: CaveSession.readingRange(dialog.kind)
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Layout.fillWidth: true
            onAccepted: reasonField.forceActiveFocus()
        }
        LabeledTextField {
            id: nameField
            objectName: "caveCorrectionName"
            visible: !dialog.noting && dialog.kind === CaveSession.Split
            label: "Name of the new survey (optional)"
            hint: "Letters, digits and _; empty for the next free _2, _3, ..."
            Layout.fillWidth: true
        }
        RowLayout {
            visible: dialog.noting
            spacing: 0
            RadioButton { id: leadButton; objectName: "caveNoteLead"; text: "Lead" }
            RadioButton { id: tieOffButton; objectName: "caveNoteTieOff"; text: "Tie-off" }
            RadioButton { id: textButton; objectName: "caveNoteText"; text: "Note"; checked: true }
        }
        LabeledTextField {
            id: noteField
            objectName: "caveNoteField"
            visible: dialog.noting
            label: "Text"
            hint: "What is there: \"low arch, going on\""
            Layout.fillWidth: true
            onAccepted: dialog.apply()
        }
        LabeledTextField {
            id: reasonField
            objectName: "caveCorrectionReason"
            visible: !dialog.noting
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
