import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The command line to the instrument and the console of everything sent and received.
ColumnLayout {
    id: tab
    spacing: 0

    // The field takes the keyboard focus whenever the tab is shown.
    onVisibleChanged: if (visible) commandField.forceActiveFocus()

    ToolBar {
        objectName: "cliToolBar"
        Layout.fillWidth: true
        implicitHeight: 64
        Material.foreground: "white"
        Material.accent: "white"

        LabeledTextField {
            id: commandField
            objectName: "commandField"
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            label: "Command"
            hint: "[Enter Command or type listcommands]"
            focus: true
            background: null
            color: "white"
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.7)
            // The text stays in the field, for editing or sending again.
            onAccepted: if (!Page.commandRunning) Page.onExecuteCLICommand(text)
        }
    }

    Loader {
        objectName: "cliProgress"
        active: Page.cancellable
        visible: active
        Layout.fillWidth: true
        sourceComponent: ReadProgress { name: "cli" }
    }

    ListView {
        id: consoleList
        objectName: "console"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        topMargin: 20
        bottomMargin: 20
        leftMargin: 20
        rightMargin: 20
        spacing: 4
        model: ConsoleLines
        ScrollBar.vertical: ScrollBar {}

        // A command that ended asks for the end of the console; the jump happens at the next
        // change of the scroll position, once.
        onContentYChanged: {
            if (Page.scrollToEnd) {
                Page.scrollToEnd = false
                // Once the view has finished its own move. The cards' heights are known once
                // the last ones exist, so the maximum offset is taken after the first jump.
                Qt.callLater(() => {
                    positionViewAtEnd()
                    forceLayout()
                    contentY = Math.max(originY - topMargin,
                                        originY + contentHeight + bottomMargin - height)
                })
            }
        }

        delegate: Pane {
            required property string display

            objectName: "consoleCard"
            width: consoleList.width - consoleList.leftMargin - consoleList.rightMargin
            Material.elevation: 1
            Material.background: "white"
            padding: 16

            Label {
                objectName: "consoleLine"
                width: parent.width
                text: display
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
            }
        }
    }
}
