import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Layouts

// "ADD NEW" with the name and password fields of the network to add. The fields keep what was
// typed until ADD NEW takes it.
RowLayout {
    id: control

    property string label
    property bool actionEnabled: true

    signal add(string name, string password)

    spacing: 0

    SettingActionButton {
        objectName: "addToWifiList"
        text: control.label
        enabled: control.actionEnabled
        Layout.leftMargin: 100
        onClicked: {
            control.add(nameField.text, passwordField.text)
            nameField.clear()
            passwordField.clear()
        }
    }

    Item {
        implicitWidth: 200
        implicitHeight: 80
        Layout.leftMargin: 20

        LabeledTextField {
            id: nameField
            objectName: "wifiNameField"
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            label: "Name"
        }
    }

    Item {
        implicitWidth: 200
        implicitHeight: 80
        Layout.leftMargin: 20

        LabeledTextField {
            id: passwordField
            objectName: "wifiPasswordField"
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            label: "Password"
            echoMode: TextInput.Password
        }
    }
}
