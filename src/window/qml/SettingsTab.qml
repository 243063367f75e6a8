import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The instrument's settings: nine cards, the six sensitive ones locked until the user unlocks
// them. Every control that talks to the instrument is disabled while a command runs or none is
// connected.
Flickable {
    id: tab

    // Without the instrument nothing can be asked of it.
    readonly property bool actionsEnabled: Page.canSend

    // A read's button followed by the radio list of its setting: the button calls the setting's
    // getter, a radio its setter; the choices come from the settings table.
    component SettingChoice: RowLayout {
        id: choice
        property string field
        property var read: function() {}
        property var write: function(value) {}
        property alias getLabel: getButton.text

        SettingActionButton {
            id: getButton
            objectName: choice.field + "Get"
            text: "GET CURRENT"
            enabled: tab.actionsEnabled
            onClicked: choice.read()
        }
        SettingActionRadioList {
            objectName: choice.field
            options: Settings.settingChoices(choice.field)
            value: Settings.settingValues[choice.field]
            actionEnabled: tab.actionsEnabled
            onSelected: (value) => choice.write(value)
        }
    }

    // A button for one of the other operations.
    component ActionButton: SettingActionButton {
        enabled: tab.actionsEnabled
    }

    // A state's SET button and the swatch of its colour.
    component ColourRow: RowLayout {
        id: colourRow
        property string field
        property alias label: setButton.text
        property var colour
        property var write: function() {}

        ActionButton {
            id: setButton
            objectName: colourRow.field + "Set"
            boxWidth: 150
            onClicked: colourRow.write()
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
                    onClicked: Settings.onSyncDateTime()
                }
                SettingChoice {
                    field: "timeFormat"
                    getLabel: "GET TIME FORMAT"
                    read: () => Settings.getCurrentTimeFormat()
                    write: (value) => Settings.setTimeFormat(value)
                }
                SettingChoice {
                    field: "dateFormat"
                    getLabel: "GET DATE FORMAT"
                    read: () => Settings.getCurrentDateFormat()
                    write: (value) => Settings.setDateFormat(value)
                }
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
                    onClicked: Settings.getCurrentWifiList()
                }
                Item { Layout.fillWidth: true }
                SettingWifiList {
                    objectName: "wifiList"
                    networks: Settings.wifiList
                    actionEnabled: tab.actionsEnabled
                    onRemove: (network) => Settings.removeFromWifiList(network)
                }
                Item { Layout.fillWidth: true }
                SettingWifiActionButton {
                    label: "ADD NEW"
                    actionEnabled: tab.actionsEnabled
                    onAdd: (name, password) => Settings.addToWifiList(name, password)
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
                    onClicked: Settings.getCurrentColorScheme()
                }
                ColumnLayout {
                    spacing: 0
                    ActionButton {
                        objectName: "resetColours"
                        text: "RESET TO DEFAULT"
                        boxWidth: 150
                        onClicked: Settings.resetColorScheme()
                    }
                    ColourRow {
                        write: () => Settings.setCurrentColorSchemeReadingA()
                        field: "colorReadingA"
                        label: "SET READINGA"
                        colour: Settings.colorReadingA
                    }
                    ColourRow {
                        write: () => Settings.setCurrentColorSchemeReadingB()
                        field: "colorReadingB"
                        label: "SET READINGB"
                        colour: Settings.colorReadingB
                    }
                    ColourRow {
                        write: () => Settings.setCurrentColorSchemeStandBy()
                        field: "colorStandBy"
                        label: "SET STANDBY"
                        colour: Settings.colorStandBy
                    }
                    ColourRow {
                        write: () => Settings.setCurrentColorSchemeReady()
                        field: "colorReady"
                        label: "SET READY"
                        colour: Settings.colorReady
                    }
                    ColourRow {
                        write: () => Settings.setCurrentColorSchemeStabilize()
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
                    onPicked: (colour) => Settings.changeColor(MaterialPalette.argbOf(colour))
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
            lockFlag: Settings.StabilizationLock
            Layout.fillWidth: true
            actions: SettingChoice {
                field: "stabilizationFactor"
                read: () => Settings.getCurrentStabilizationFactor()
                write: (value) => Settings.setStabilizationFactor(value)
            }
        }

        SettingCard {
            objectName: "sliderButtonCard"
            glyph: "\uf1c1"
            title: "Slider Button"
            subtitle: "Adjust the sensitivity of the slider button"
            locked: Settings.lockSliderButton
            lockFlag: Settings.SliderButtonLock
            Layout.fillWidth: true
            actions: SettingChoice {
                field: "clickThreshold"
                read: () => Settings.getCurrentClickThreshold()
                write: (value) => Settings.setClickThreshold(value)
            }
        }

        SettingCard {
            objectName: "basicModeCard"
            glyph: "\uf1c1"
            title: "Basic Mode"
            subtitle: "Adjust the duration required to validate a command with the slider button"
            locked: Settings.lockBasicMode
            lockFlag: Settings.BasicModeLock
            Layout.fillWidth: true
            actions: SettingChoice {
                field: "bmClickDurationFactor"
                read: () => Settings.getCurrentBMClickDurationFactor()
                write: (value) => Settings.setBMDurationFactor(value)
            }
        }

        SettingCard {
            objectName: "safetySwitchCard"
            glyph: "\uf1c1"
            title: "Switch ON Safety"
            subtitle: "Require to click right before switching on the device"
            locked: Settings.lockSafetySwitch
            lockFlag: Settings.SafetySwitchLock
            Layout.fillWidth: true
            actions: SettingChoice {
                field: "safetySwitchOn"
                read: () => Settings.getCurrentsafetySwitchON()
                write: (value) => Settings.setCurrentsafetySwitchON(value)
            }
        }

        SettingCard {
            objectName: "doubleTapCard"
            glyph: "\uf1c1"
            title: "Double Tap"
            subtitle: "Double tap the Korbi to display the current survey"
            locked: Settings.lockDoubleTap
            lockFlag: Settings.DoubleTapLock
            Layout.fillWidth: true
            actions: SettingChoice {
                field: "doubleTap"
                read: () => Settings.getCurrentDoubleTap()
                write: (value) => Settings.setCurrentDoubleTap(value)
            }
        }

        SettingCard {
            objectName: "compassCard"
            glyph: "\uea59"
            title: "Compass HW parameter"
            subtitle: "Set Compass Orientation (Factory Settings)"
            locked: Settings.lockCompass
            lockFlag: Settings.CompassLock
            Layout.fillWidth: true
            actions: RowLayout {
                SettingChoice {
                    field: "xCompass"
                    getLabel: "GET X"
                    read: () => Settings.getCurrentXCompass()
                    write: (value) => Settings.setXCompass(value)
                }
                SettingChoice {
                    field: "yCompass"
                    getLabel: "GET Y"
                    read: () => Settings.getCurrentYCompass()
                    write: (value) => Settings.setYCompass(value)
                }
                SettingChoice {
                    field: "zCompass"
                    getLabel: "GET Z"
                    read: () => Settings.getCurrentZCompass()
                    write: (value) => Settings.setZCompass(value)
                }
                SettingChoice {
                    field: "calMode"
                    getLabel: "GET CAL. MODE"
                    read: () => Settings.getCurrentCalMode()
                    write: (value) => Settings.setCalMode(value)
                }
            }
        }
    }
}
