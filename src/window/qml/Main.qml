import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The one window: the app bar telling the instrument's state, with a Retry while none is
// connected, and the four tabs, which work without the instrument where they can. Everything
// shown comes from Page and the cave's session.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "KOrbi Link"
    // Never larger than the screen at its first start, whatever the scale factor.
    width: Math.min(1280, Screen.desktopAvailableWidth)
    height: Math.min(800, Screen.desktopAvailableHeight)
    minimumWidth: Math.min(640, Screen.desktopAvailableWidth)
    minimumHeight: Math.min(480, Screen.desktopAvailableHeight)
    visible: true

    Material.theme: Material.Light
    Material.primary: Material.Blue
    Material.accent: Material.Blue

    header: ToolBar {
        objectName: "appBar"
        Material.foreground: "white"
        implicitHeight: 56

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Label {
                objectName: "appBarTitle"
                text: "KOrbi Link"
                font.pixelSize: 20
                font.weight: Font.Medium
                Layout.leftMargin: 16
            }

            Item { Layout.fillWidth: true }

            RowLayout {
                Layout.margins: 10
                spacing: 0

                Label {
                    id: notDetectedStatus
                    objectName: "notDetectedStatus"
                    // Set once a Retry found nothing, until the instrument is there.
                    property bool retried: false
                    visible: !Page.korbiDetected
                    text: retried ? "Still no instrument: connect the Korbi by USB, then Retry"
                                  : "No instrument connected"
                    textFormat: Text.PlainText
                    Connections {
                        target: Page
                        function onLinkChanged() {
                            if (Page.korbiDetected)
                                notDetectedStatus.retried = false
                        }
                    }
                }
                // An instrument plugged in after the start: looked for again (also on its own
                // when a serial port appears).
                Button {
                    objectName: "retryButton"
                    visible: !Page.korbiDetected
                    enabled: !Page.commandRunning
                    text: "Retry"
                    flat: true
                    Material.foreground: "white"
                    Layout.leftMargin: 8
                    onClicked: {
                        Page.retryInstrument()
                        notDetectedStatus.retried = !Page.korbiDetected
                    }
                }

                BusyIndicator {
                    objectName: "busyIndicator"
                    visible: Page.korbiDetected && Page.commandRunning
                    running: visible
                    padding: 0
                    implicitWidth: 20
                    implicitHeight: 20
                    Material.accent: Qt.rgba(1, 1, 1, 0.6)
                    Layout.rightMargin: 30
                }

                ColumnLayout {
                    visible: Page.korbiDetected
                    spacing: 0

                    Label {
                        objectName: "connectionStatus"
                        text: "[" + Page.deviceName + "] Connected on " + Page.korbiAddress
                        textFormat: Text.PlainText
                    }
                    Label {
                        objectName: "serialNumberStatus"
                        text: " SN " + Page.korbiSerialNumber
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    Loader {
        objectName: "body"
        anchors.fill: parent
        sourceComponent: tabsView
    }

    Component {
        id: tabsView

        ColumnLayout {
            spacing: 0

            TabBar {
                id: tabs
                objectName: "tabBar"
                Layout.fillWidth: true
                // The tab shown when the window was last closed.
                Component.onCompleted: currentIndex = Remembered.currentTab
                onCurrentIndexChanged: {
                    Remembered.currentTab = currentIndex
                    if (currentIndex === 1) settingsTabLoader.active = true
                    if (currentIndex === 2) cliTabLoader.active = true
                    if (currentIndex === 3) caveTabLoader.active = true
                }

                TabButton { objectName: "dataTabButton"; text: "Data" }
                TabButton { objectName: "settingsTabButton"; text: "Settings" }
                TabButton { objectName: "cliTabButton"; text: "CLI" }
                TabButton { objectName: "caveTabButton"; text: "Cave" }
            }

            StackLayout {
                objectName: "tabPages"
                currentIndex: tabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                DataTab { objectName: "dataTab" }
                // The other tabs are made when first shown: a window that never opens one pays
                // nothing for it (their state lives in the page, the settings and the cave
                // session, which open the last cave either way).
                Loader {
                    id: settingsTabLoader
                    objectName: "settingsTabLoader"
                    active: false
                    sourceComponent: SettingsTab { objectName: "settingsTab" }
                }
                Loader {
                    id: cliTabLoader
                    objectName: "cliTabLoader"
                    active: false
                    sourceComponent: CliTab { objectName: "cliTab" }
                }
                Loader {
                    id: caveTabLoader
                    objectName: "caveTabLoader"
                    active: false
                    sourceComponent: CaveTab { objectName: "caveTab" }
                }
            }
        }
    }
}
