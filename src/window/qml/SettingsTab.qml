import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The instrument's settings: nine cards, the six sensitive ones locked until the user unlocks
// them. Every control that talks to the instrument is disabled while a command runs.
Flickable {
    id: tab

    readonly property bool actionsEnabled: !Page.commandRunning

    // A read's button followed by the radio list of its setting; the choices come from the
    // page's settings table.
    component SettingChoice: RowLayout {
        id: choice
        property int setting
        property alias getLabel: getButton.text
        readonly property string field: Page.settingField(setting)

        SettingActionButton {
            id: getButton
            objectName: choice.field + "Get"
            text: "GET CURRENT"
            enabled: tab.actionsEnabled
            onClicked: Page.runReadSetting(choice.setting)
        }
        SettingActionRadioList {
            objectName: choice.field
            options: Page.settingChoices(choice.setting)
            value: Settings.settingValues[choice.field]
            actionEnabled: tab.actionsEnabled
            onSelected: (value) => Page.runWriteSetting(choice.setting, value)
        }
    }

    // A button for one of the page's other operations.
    component ActionButton: SettingActionButton {
        enabled: tab.actionsEnabled
    }

    // A state's SET button and the swatch of its colour.
    component ColourRow: RowLayout {
        id: colourRow
        property int state
        property string field
        property alias label: setButton.text
        property var colour

        ActionButton {
            id: setButton
            objectName: colourRow.field + "Set"
            boxWidth: 150
            onClicked: Page.runWriteColour(colourRow.state)
        }
        Rectangle {
            objectName: colourRow.field + "Swatch"
            implicitWidth: 100
            implicitHeight: 10
            color: MaterialPalette.colorOf(colourRow.colour)
            // A faint edge keeps a white state colour visible on the white card; a colour not
            // read yet (transparent) still shows nothing.
            border.width: color.a > 0 ? 1 : 0
            border.color: Qt.rgba(0, 0, 0, 0.12)
        }
    }

    clip: true
    contentWidth: width
    contentHeight: cards.implicitHeight + 40
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: cards
        x: 20
        y: 20
        width: tab.width - 40
        spacing: 16

        SettingCard {
            objectName: "settingsFileCard"
            glyph: "\ue8b8"
            title: "All settings"
            subtitle: "Read every setting, save them to a file, restore them from one"
            actionsFillWidth: true
            Layout.fillWidth: true
            actions: ColumnLayout {
                spacing: 0
                RowLayout {
                    ActionButton {
                        objectName: "readAllSettings"
                        text: "READ ALL"
                        enabled: tab.actionsEnabled && !SettingsFile.running
                        onClicked: SettingsFile.runReadAll()
                    }
                    SettingActionButton {
                        objectName: "saveSettingsFile"
                        text: "SAVE TO FILE..."
                        onClicked: SettingsFile.saveWithDialog()
                    }
                    ActionButton {
                        objectName: "restoreSettingsFile"
                        text: "RESTORE FROM FILE..."
                        enabled: tab.actionsEnabled && !SettingsFile.running
                        onClicked: SettingsFile.restoreWithDialog()
                    }
                    ProgressBar {
                        objectName: "settingsFileProgress"
                        visible: SettingsFile.running
                        value: SettingsFile.progress
                        Layout.preferredWidth: 200
                        Layout.leftMargin: 16
                    }
                    Item { Layout.fillWidth: true }
                }
                Label {
                    objectName: "settingsFileStatus"
                    visible: text !== ""
                    text: SettingsFile.statusText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    Layout.margins: 8
                }
            }
        }

        SettingCard {
            objectName: "dateTimeCard"
            glyph: "\ue425"
            title: "Date & Time"
            subtitle: "Synchronize date and time with the computer"
            Layout.fillWidth: true
            actions: RowLayout {
                ActionButton {
                    objectName: "syncDateTime"
                    text: "SYNC NOW"
                    onClicked: Page.runSyncDateTime()
                }
                SettingChoice { setting: Page.TimeFormat; getLabel: "GET TIME FORMAT" }
                SettingChoice { setting: Page.DateFormat; getLabel: "GET DATE FORMAT" }
            }
        }

        SettingCard {
            objectName: "wifiCard"
            glyph: "\ue63e"
            title: "WIFI"
            subtitle: "Manage known WIFI networks"
            actionsFillWidth: true
            Layout.fillWidth: true
            actions: RowLayout {
                Item { Layout.fillWidth: true }
                ActionButton {
                    objectName: "readWifiList"
                    text: "GET CURRENT"
                    onClicked: Page.runReadWifiList()
                }
                Item { Layout.fillWidth: true }
                SettingWifiList {
                    objectName: "wifiList"
                    networks: Settings.wifiList
                    actionEnabled: tab.actionsEnabled
                    onRemove: (network) => Page.runRemoveFromWifiList(network)
                }
                Item { Layout.fillWidth: true }
                SettingWifiActionButton {
                    label: "ADD NEW"
                    actionEnabled: tab.actionsEnabled
                    onAdd: (name, password) => Page.runAddToWifiList(name, password)
                }
                Item { Layout.fillWidth: true }
            }
        }

        SettingCard {
            objectName: "colorSchemeCard"
            glyph: "\ue3b7"
            title: "Color Scheme"
            subtitle: "Colors defining survey steps"
            Layout.fillWidth: true
            actions: RowLayout {
                spacing: 0

                ActionButton {
                    objectName: "readColours"
                    text: "GET CURRENT"
                    boxWidth: 150
                    onClicked: Page.runReadColours()
                }
                ColumnLayout {
                    spacing: 0
                    ActionButton {
                        objectName: "resetColours"
                        text: "RESET TO DEFAULT"
                        boxWidth: 150
                        onClicked: Page.runResetColours()
                    }
                    ColourRow {
                        state: Page.ReadingA
                        field: "colorReadingA"
                        label: "SET READINGA"
                        colour: Settings.colorReadingA
                    }
                    ColourRow {
                        state: Page.ReadingB
                        field: "colorReadingB"
                        label: "SET READINGB"
                        colour: Settings.colorReadingB
                    }
                    ColourRow {
                        state: Page.StandBy
                        field: "colorStandBy"
                        label: "SET STANDBY"
                        colour: Settings.colorStandBy
                    }
                    ColourRow {
                        state: Page.Ready
                        field: "colorReady"
                        label: "SET READY"
                        colour: Settings.colorReady
                    }
                    ColourRow {
                        state: Page.Stabilize
                        field: "colorStabilize"
                        label: "SET STABILIZE"
                        colour: Settings.colorStabilize
                    }
                }
                Item { implicitWidth: 50 }
                MaterialColorPicker {
                    objectName: "colorPicker"
                    currentColor: MaterialPalette.colorOf(Settings.pickerColor)
                    Layout.preferredHeight: 200
                    onPicked: (colour) => Page.pickColor(MaterialPalette.argbOf(colour))
                }
                Item { implicitWidth: 50 }
            }
        }

        SettingCard {
            objectName: "stabilizationCard"
            glyph: "\ue62d"
            title: "Stabilization"
            subtitle: "How much stability is required to get a compass reading"
            locked: Settings.lockStabilization
            lockFlag: Page.StabilizationLock
            Layout.fillWidth: true
            actions: SettingChoice { setting: Page.StabilizationFactor }
        }

        SettingCard {
            objectName: "sliderButtonCard"
            glyph: "\uf1c1"
            title: "Slider Button"
            subtitle: "Adjust the sensitivity of the slider button"
            locked: Settings.lockSliderButton
            lockFlag: Page.SliderButtonLock
            Layout.fillWidth: true
            actions: SettingChoice { setting: Page.ClickThreshold }
        }

        SettingCard {
            objectName: "basicModeCard"
            glyph: "\uf1c1"
            title: "Basic Mode"
            subtitle: "Adjust the duration required to validate a command with the slider button"
            locked: Settings.lockBasicMode
            lockFlag: Page.BasicModeLock
            Layout.fillWidth: true
            actions: SettingChoice { setting: Page.BmClickDurationFactor }
        }

        SettingCard {
            objectName: "safetySwitchCard"
            glyph: "\uf1c1"
            title: "Switch ON Safety"
            subtitle: "Require to click right before switching on the device"
            locked: Settings.lockSafetySwitch
            lockFlag: Page.SafetySwitchLock
            Layout.fillWidth: true
            actions: SettingChoice { setting: Page.SafetySwitchOn }
        }

        SettingCard {
            objectName: "doubleTapCard"
            glyph: "\uf1c1"
            title: "Double Tap"
            subtitle: "Double tap the Korbi to display the current survey"
            locked: Settings.lockDoubleTap
            lockFlag: Page.DoubleTapLock
            Layout.fillWidth: true
            actions: SettingChoice { setting: Page.DoubleTap }
        }

        SettingCard {
            objectName: "compassCard"
            glyph: "\uea59"
            title: "Compass HW parameter"
            subtitle: "Set Compass Orientation (Factory Settings)"
            locked: Settings.lockCompass
            lockFlag: Page.CompassLock
            Layout.fillWidth: true
            actions: RowLayout {
                SettingChoice { setting: Page.XCompass; getLabel: "GET X" }
                SettingChoice { setting: Page.YCompass; getLabel: "GET Y" }
                SettingChoice { setting: Page.ZCompass; getLabel: "GET Z" }
                SettingChoice { setting: Page.CalMode; getLabel: "GET CAL. MODE" }
            }
        }
    }
}
