import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The details of a dive's sections: asked for when a transfer is added (they go with the
// sections it adds) and when one section's are changed. The numbers keep the ranges of the
// export details.
Dialog {
    id: dialog

    objectName: "caveDetailsDialog"
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 460

    // The transfer to add (with `latest`, the survey just read), or neither to change the details
    // of `survey`.
    property string source: ""
    property bool latest: false
    property string survey: ""
    readonly property bool adding: source !== "" || latest

    readonly property bool declinationAcceptable: declinationField.text === ""
                                                  || declinationField.acceptableInput
    readonly property bool waterLevelAcceptable: waterLevelField.text === ""
                                                 || waterLevelField.acceptableInput
    readonly property bool acceptable: declinationAcceptable && waterLevelAcceptable

    function fill(waterLevel, declination, team) {
        waterLevelField.text = waterLevel
        declinationField.text = declination
        teamField.text = team
    }

    // Adding the transfer at `path`, with the details of the cave's latest section to start from.
    function openToAdd(path, label) {
        source = path
        latest = false
        survey = ""
        title = "Add " + label
        const details = CaveSession.suggestedDetails
        fill(details.waterLevel, details.declination, details.team)
        open()
    }

    // Adding the survey read last from the instrument, as the read returned it.
    function openToAddLatest() {
        openToAdd("", "the survey just read")
        latest = true
    }

    // Changing the details of one survey.
    function openToChange(surveyName, waterLevel, declination, team) {
        source = ""
        latest = false
        survey = surveyName
        title = "Details of " + surveyName
        fill(waterLevel, declination, team)
        open()
    }

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        ok.objectName = "caveDetailsOk"
        ok.enabled = Qt.binding(() => dialog.acceptable)
        ok.text = Qt.binding(() => dialog.adding ? "Add" : "Save")
    }

    onAccepted: {
        if (!acceptable)
            return
        const waterLevel = Number(waterLevelField.text || 0)
        const declination = Number(declinationField.text || 0)
        if (latest)
            CaveSession.addLatestRead(waterLevel, declination, teamField.text)
        else if (source !== "")
            CaveSession.addTransferFile(source, waterLevel, declination, teamField.text)
        else
            CaveSession.changeDetails(survey, waterLevel, declination, teamField.text)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            visible: dialog.adding
            text: "The sections the cave lacks are added with these details; those it has keep theirs."
            wrapMode: Text.Wrap
            color: Material.secondaryTextColor
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: waterLevelField
            objectName: "caveWaterLevelField"
            label: "Water level on the dive (m above the datum)"
            hint: CaveSession.waterLevelRangeText
            validator: DoubleValidator {
                locale: "C"
                notation: DoubleValidator.StandardNotation
                decimals: 2
                bottom: CaveSession.waterLevelRange[0]
                top: CaveSession.waterLevelRange[1]
            }
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: declinationField
            objectName: "caveDeclinationField"
            label: "Declination (degrees, east positive)"
            hint: CaveSession.declinationRangeText
            validator: DoubleValidator {
                locale: "C"
                notation: DoubleValidator.StandardNotation
                decimals: 2
                bottom: CaveSession.declinationRange[0]
                top: CaveSession.declinationRange[1]
            }
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: teamField
            objectName: "caveTeamField"
            label: "Team"
            hint: "Names separated by commas"
            Layout.fillWidth: true
        }
        Label {
            objectName: "caveDetailsProblem"
            visible: !dialog.acceptable
            color: Material.color(Material.Red)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            text: !dialog.declinationAcceptable
                  ? "The declination must be a number "
                    + CaveSession.declinationRangeText + "."
                  : "The water level must be a number "
                    + CaveSession.waterLevelRangeText + "."
        }
    }
}
