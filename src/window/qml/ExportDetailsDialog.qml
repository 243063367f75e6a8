import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The trip details every export carries; they are kept for the next runs.
Dialog {
    id: dialog

    objectName: "exportDetailsDialog"
    title: "Export details"
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 420

    // The fields start from what the page holds each time the dialog opens.
    onAboutToShow: {
        caveField.text = Page.exportCave
        teamField.text = Page.exportTeam
        declinationField.text = Page.exportDeclination
        waterLevelField.text = Page.exportWaterLevel
    }
    onAccepted: Remembered.applyExportDetails(caveField.text, teamField.text,
                                              Number(declinationField.text || 0),
                                              Number(waterLevelField.text || 0))

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        LabeledTextField {
            id: caveField
            objectName: "exportCaveField"
            label: "Cave"
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: teamField
            objectName: "exportTeamField"
            label: "Team"
            hint: "Names separated by commas"
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: declinationField
            objectName: "exportDeclinationField"
            label: "Declination (degrees, east positive)"
            validator: DoubleValidator { locale: "C"; bottom: -180; top: 180 }
            Layout.fillWidth: true
        }
        LabeledTextField {
            id: waterLevelField
            objectName: "exportWaterLevelField"
            label: "Water level (m above the datum)"
            validator: DoubleValidator { locale: "C" }
            Layout.fillWidth: true
        }
    }
}
