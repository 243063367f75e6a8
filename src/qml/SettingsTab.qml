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

    // A button that runs one operation of the page.
    component OperationButton: SettingActionButton {
        property string operation
        objectName: operation
        enabled: tab.actionsEnabled
        onClicked: Page.runOperation(operation)
    }

    // A getter's button followed by the radio list of its parameter.
    component ParameterChoice: RowLayout {
        property alias getLabel: getButton.text
        property alias getter: getButton.operation
        property alias setter: radios.objectName
        property alias options: radios.options
        property alias value: radios.value

        OperationButton { id: getButton; text: "GET CURRENT" }
        SettingActionRadioList {
            id: radios
            actionEnabled: tab.actionsEnabled
            onSelected: (value) => Page.runSetter(radios.objectName, value)
        }
    }

    // A state's SET button and the swatch of its colour.
    component ColourRow: RowLayout {
        property alias label: setButton.text
        property alias operation: setButton.operation
        property alias colour: swatch.color

        OperationButton { id: setButton; boxWidth: 150 }
        Rectangle {
            id: swatch
            objectName: setButton.operation + "Swatch"
            implicitWidth: 100
            implicitHeight: 10
            // A faint edge keeps a white state colour visible on the white card; a colour not
            // read yet (transparent) still shows nothing.
            border.width: color.a > 0 ? 1 : 0
            border.color: Qt.rgba(0, 0, 0, 0.12)
        }
    }

    readonly property var onOff: [{ label: "DISABLED", value: 0 }, { label: "ENABLED", value: 1 }]
    readonly property var compassSigns: [{ label: "1", value: 1 }, { label: "-1", value: 255 }]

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
            objectName: "dateTimeCard"
            glyph: "\ue425"
            title: "Date & Time"
            subtitle: "Synchronize date and time with the computer"
            Layout.fillWidth: true
            actions: RowLayout {
                OperationButton { text: "SYNC NOW"; operation: "onSyncDateTime" }
                ParameterChoice {
                    getLabel: "GET TIME FORMAT"
                    getter: "getCurrentTimeFormat"
                    setter: "setTimeFormat"
                    options: [{ label: "24H", value: 0 }, { label: "12AM/12PM", value: 1 }]
                    value: Page.timeFormat
                }
                ParameterChoice {
                    getLabel: "GET DATE FORMAT"
                    getter: "getCurrentDateFormat"
                    setter: "setDateFormat"
                    options: [{ label: "DD/MM", value: 0 }, { label: "MM/DD", value: 1 }]
                    value: Page.dateFormat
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
                OperationButton { text: "GET CURRENT"; operation: "getCurrentWifiList" }
                Item { Layout.fillWidth: true }
                SettingWifiList {
                    objectName: "wifiList"
                    networks: Page.wifiList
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

                OperationButton {
                    text: "GET CURRENT"
                    operation: "getCurrentColorScheme"
                    boxWidth: 150
                }
                ColumnLayout {
                    spacing: 0
                    OperationButton {
                        text: "RESET TO DEFAULT"
                        operation: "resetColorScheme"
                        boxWidth: 150
                    }
                    ColourRow {
                        label: "SET READINGA"
                        operation: "setCurrentColorSchemeReadingA"
                        colour: Page.colorReadingA
                    }
                    ColourRow {
                        label: "SET READINGB"
                        operation: "setCurrentColorSchemeReadingB"
                        colour: Page.colorReadingB
                    }
                    ColourRow {
                        label: "SET STANDBY"
                        operation: "setCurrentColorSchemeStandBy"
                        colour: Page.colorStandBy
                    }
                    ColourRow {
                        label: "SET READY"
                        operation: "setCurrentColorSchemeReady"
                        colour: Page.colorReady
                    }
                    ColourRow {
                        label: "SET STABILIZE"
                        operation: "setCurrentColorSchemeStabilize"
                        colour: Page.colorStabilize
                    }
                }
                Item { implicitWidth: 50 }
                MaterialColorPicker {
                    objectName: "colorPicker"
                    currentColor: Page.pickerColor
                    Layout.preferredHeight: 200
                    onPicked: (colour) => Page.pickColor(colour)
                }
                Item { implicitWidth: 50 }
            }
        }

        SettingCard {
            objectName: "stabilizationCard"
            glyph: "\ue62d"
            title: "Stabilization"
            subtitle: "How much stability is required to get a compass reading"
            locked: Page.lockStabilization
            lockFlag: "lockStabilization"
            Layout.fillWidth: true
            actions: ParameterChoice {
                getter: "getCurrentStabilizationFactor"
                setter: "setStabilizationFactor"
                options: [{ label: "LOW", value: 5 }, { label: "MID", value: 10 },
                          { label: "HIGH", value: 20 }]
                value: Page.stabilizationFactor
            }
        }

        SettingCard {
            objectName: "sliderButtonCard"
            glyph: "\uf1c1"
            title: "Slider Button"
            subtitle: "Adjust the sensitivity of the slider button"
            locked: Page.lockSliderButton
            lockFlag: "lockSliderButton"
            Layout.fillWidth: true
            actions: ParameterChoice {
                getter: "getCurrentClickThreshold"
                setter: "setClickThreshold"
                options: [{ label: "LOW", value: 50 }, { label: "MID", value: 40 },
                          { label: "HIGH", value: 30 }, { label: "ULTRA HIGH", value: 25 }]
                value: Page.clickThreshold
            }
        }

        SettingCard {
            objectName: "basicModeCard"
            glyph: "\uf1c1"
            title: "Basic Mode"
            subtitle: "Adjust the duration required to validate a command with the slider button"
            locked: Page.lockBasicMode
            lockFlag: "lockBasicMode"
            Layout.fillWidth: true
            actions: ParameterChoice {
                getter: "getCurrentBMClickDurationFactor"
                setter: "setBMDurationFactor"
                options: [{ label: "EXTRA FAST", value: 25 }, { label: "FAST", value: 50 },
                          { label: "NORMAL", value: 100 }, { label: "SLOW", value: 150 }]
                value: Page.bmClickDurationFactor
            }
        }

        SettingCard {
            objectName: "safetySwitchCard"
            glyph: "\uf1c1"
            title: "Switch ON Safety"
            subtitle: "Require to click right before switching on the device"
            locked: Page.lockSafetySwitch
            lockFlag: "lockSafetySwitch"
            Layout.fillWidth: true
            actions: ParameterChoice {
                getter: "getCurrentsafetySwitchON"
                setter: "setCurrentsafetySwitchON"
                options: tab.onOff
                value: Page.safetySwitchOn
            }
        }

        SettingCard {
            objectName: "doubleTapCard"
            glyph: "\uf1c1"
            title: "Double Tap"
            subtitle: "Double tap the Korbi to display the current survey"
            locked: Page.lockDoubleTap
            lockFlag: "lockDoubleTap"
            Layout.fillWidth: true
            actions: ParameterChoice {
                getter: "getCurrentDoubleTap"
                setter: "setCurrentDoubleTap"
                options: tab.onOff
                value: Page.doubleTap
            }
        }

        SettingCard {
            objectName: "compassCard"
            glyph: "\uea59"
            title: "Compass HW parameter"
            subtitle: "Set Compass Orientation (Factory Settings)"
            locked: Page.lockCompass
            lockFlag: "lockCompass"
            Layout.fillWidth: true
            actions: RowLayout {
                ParameterChoice {
                    getLabel: "GET X"
                    getter: "getCurrentXCompass"
                    setter: "setXCompass"
                    options: tab.compassSigns
                    value: Page.xCompass
                }
                ParameterChoice {
                    getLabel: "GET Y"
                    getter: "getCurrentYCompass"
                    setter: "setYCompass"
                    options: tab.compassSigns
                    value: Page.yCompass
                }
                ParameterChoice {
                    getLabel: "GET Z"
                    getter: "getCurrentZCompass"
                    setter: "setZCompass"
                    options: tab.compassSigns
                    value: Page.zCompass
                }
                ParameterChoice {
                    getLabel: "GET CAL. MODE"
                    getter: "getCurrentCalMode"
                    setter: "setCalMode"
                    options: [{ label: "SLOW", value: 0 }, { label: "FAST", value: 1 }]
                    value: Page.calMode
                }
            }
        }
    }
}
