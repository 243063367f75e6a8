import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Hangs the cave from one station: where its section puts it, or at a surveyed position.
Dialog {
    id: dialog

    objectName: "caveFixDialog"
    title: "Make " + station + " the fix"
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    anchors.centerIn: Overlay.overlay
    width: 460

    property string station: ""

    function acceptableNumber(field) {
        return field.text !== "" && field.acceptableInput
    }
    readonly property bool acceptable: ownPlace.checked
                                       || (acceptableNumber(eastField) && acceptableNumber(northField)
                                           && acceptableNumber(altitudeField))

    function openFor(name) {
        station = name
        ownPlace.checked = true
        eastField.text = ""
        northField.text = ""
        altitudeField.text = ""
        open()
    }

    Component.onCompleted: {
        const ok = standardButton(Dialog.Ok)
        ok.objectName = "caveFixOk"
        ok.enabled = Qt.binding(() => dialog.acceptable)
        ok.text = "Fix"
    }

    onAccepted: {
        if (!acceptable)
            return
        // The station picked for the fix is let go once it is the fix.
        if (CaveSession.fix(station, ownPlace.checked, Number(eastField.text || 0),
                            Number(northField.text || 0), Number(altitudeField.text || 0)))
            CaveSession.clearPick()
    }

    component CoordinateField: LabeledTextField {
        hint: CaveSession.coordinateRangeText
        enabled: surveyed.checked
        validator: DoubleValidator {
            locale: "C"
            notation: DoubleValidator.StandardNotation
            decimals: 3
            bottom: CaveSession.coordinateRange[0]
            top: CaveSession.coordinateRange[1]
        }
        Layout.fillWidth: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RadioButton {
            id: ownPlace
            objectName: "caveFixOwnPlace"
            checked: true
            text: "At east 0, north 0 and its water level minus its depth"
        }
        RadioButton {
            id: surveyed
            objectName: "caveFixSurveyed"
            text: "At a surveyed position"
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 32

            CoordinateField { id: eastField; objectName: "caveFixEast"; label: "East (m)" }
            CoordinateField { id: northField; objectName: "caveFixNorth"; label: "North (m)" }
            CoordinateField { id: altitudeField; objectName: "caveFixAltitude"; label: "Altitude (m)" }
        }
    }
}
