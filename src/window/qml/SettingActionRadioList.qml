import QtQuick
import QtQuick.Controls

// One radio per option, top to bottom. The selection shows only the page's value: a click never
// checks a radio by itself, it reports a value other than the current one.
Column {
    id: list

    // [{label, value}], in display order.
    property var options: []
    property var value
    property bool actionEnabled: true

    signal selected(var value)

    Repeater {
        model: list.options

        RadioButton {
            required property var modelData

            objectName: list.objectName + "_" + modelData.value
            text: modelData.label
            checkable: false
            checked: modelData.value === list.value
            enabled: list.actionEnabled
            onClicked: if (!checked) list.selected(modelData.value)
        }
    }
}
