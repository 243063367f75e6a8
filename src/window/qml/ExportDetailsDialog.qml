import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The trip details every export carries; they are kept for the next runs. A number outside its
// range cannot be accepted, and the dialog says which range. Enter in a field accepts it, Escape
// cancels.
Dialog {
    id: dialog

    objectName: "exportDetailsDialog"
    title: "Export details"
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 420

    // An empty number field means 0.
    readonly property bool declinationAcceptable: declinationField.text === ""
                                                  || declinationField.acceptableInput
    readonly property bool waterLevelAcceptable: waterLevelField.text === ""
                                                 || waterLevelField.acceptableInput
    readonly property bool acceptable: declinationAcceptable && waterLevelAcceptable

    function rangeText(range, unit) {
        return "from " + range[0] + " to " + range[1] + " " + unit
    }

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        ok.objectName = "exportDetailsOk"
        ok.enabled = Qt.binding(() => dialog.acceptable)
    }

    function acceptFromKeys() {
        if (acceptable)
            accept()
    }
    onOpened: caveField.forceActiveFocus()

    // The fields start from what the page holds each time the dialog opens.
    onAboutToShow: {
        caveField.text = Page.exportCave
        teamField.text = Page.exportTeam
        declinationField.text = Page.exportDeclination
        waterLevelField.text = Page.exportWaterLevel
    }
    onAccepted: {
        if (!acceptable)
            return
        Remembered.applyExportDetails(caveField.text, teamField.text,
                                      Number(declinationField.text || 0),
                                      Number(waterLevelField.text || 0))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        LabeledTextField {
            id: caveField
            Keys.onReturnPressed: dialog.acceptFromKeys()
            Keys.onEnterPressed: dialog.acceptFromKeys()
            objectName: "exportCaveField"
            label: "Cave"
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: teamField
            Keys.onReturnPressed: dialog.acceptFromKeys()
            Keys.onEnterPressed: dialog.acceptFromKeys()
            objectName: "exportTeamField"
            label: "Team"
            hint: "Names separated by commas"
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: declinationField
            Keys.onReturnPressed: dialog.acceptFromKeys()
            Keys.onEnterPressed: dialog.acceptFromKeys()
            objectName: "exportDeclinationField"
            label: "Declination (degrees, east positive)"
            hint: dialog.rangeText(Page.declinationRange, "degrees")
            validator: DoubleValidator {
                locale: "C"
                notation: DoubleValidator.StandardNotation
                decimals: 2
                bottom: Page.declinationRange[0]
                top: Page.declinationRange[1]
            }
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: waterLevelField
            Keys.onReturnPressed: dialog.acceptFromKeys()
            Keys.onEnterPressed: dialog.acceptFromKeys()
            objectName: "exportWaterLevelField"
            label: "Water level (m above the datum)"
            hint: dialog.rangeText(Page.waterLevelRange, "m")
            validator: DoubleValidator {
                locale: "C"
                notation: DoubleValidator.StandardNotation
                decimals: 2
                bottom: Page.waterLevelRange[0]
                top: Page.waterLevelRange[1]
            }
            Layout.fillWidth: true
        }
        Label {
            objectName: "exportDetailsProblem"
            visible: !dialog.acceptable
            color: Material.color(Material.Red)
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            text: !dialog.declinationAcceptable
                  ? "The declination must be a number "
                    + dialog.rangeText(Page.declinationRange, "degrees") + "."
                  : "The water level must be a number "
                    + dialog.rangeText(Page.waterLevelRange, "m") + "."
        }
    }
}
