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
            anchors.left: parent.left
            anchors.right: consoleTools.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            label: "Command"
            hint: Page.korbiDetected ? "[Enter Command or type listcommands]"
                                     : "[Connect the Korbi to send commands]"
            focus: true
            background: null
            color: "white"
            placeholderTextColor: Qt.rgba(1, 1, 1, 0.7)
            // The text stays in the field, for editing or sending again.
            onAccepted: {
                if (!Page.canSend)
                    return
                History.record(text)
                Page.onExecuteCLICommand(text)
            }
            Keys.onUpPressed: text = History.older(text)
            Keys.onDownPressed: text = History.newer(text)
        }

        RowLayout {
            id: consoleTools
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.rightMargin: 8
            spacing: 0

            Switch {
                objectName: "consoleTimesSwitch"
                text: "Times"
                checked: ConsoleLines.showTimes
                onToggled: ConsoleLines.showTimes = checked
            }
            IconButton {
                objectName: "saveConsoleButton"
                glyph: "\ue161"
                tooltip: "Save console..."
                onClicked: ConsoleLines.saveWithDialog()
            }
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

        // A command that ended asks for the end of the console: its answer is brought into
        // view as it arrives, once the new cards are laid out (their heights are known once
        // they exist, so the end is taken again after the first jump).
        function showEnd() {
            positionViewAtEnd()
            forceLayout()
            contentY = Math.max(originY - topMargin,
                                originY + contentHeight + bottomMargin - height)
        }
        Connections {
            target: Page
            function onConsoleChanged() {
                if (!Page.scrollToEnd)
                    return
                Page.scrollToEnd = false
                Qt.callLater(consoleList.showEnd)
            }
        }

        delegate: Pane {
            required property string display
            required property string time

            objectName: "consoleCard"
            width: consoleList.width - consoleList.leftMargin - consoleList.rightMargin
            Material.elevation: 1
            Material.background: "white"
            padding: 16

            Column {
                width: parent.width
                spacing: 2

                Label {
                    objectName: "consoleTime"
                    visible: ConsoleLines.showTimes
                    text: time
                    color: Material.secondaryTextColor
                    font.pixelSize: 12
                }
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
}
