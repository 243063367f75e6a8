import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The survey: read it from the instrument or reopen a dump, save it, export it, one card per
// section.
ColumnLayout {
    spacing: 0

    ToolBar {
        objectName: "dataToolBar"
        Layout.fillWidth: true
        Material.foreground: "white"

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Item { Layout.fillWidth: true }

            // Sends nothing, but a running command is filling the list the dump would replace.
            IconButton {
                objectName: "openDmpButton"
                glyph: "\ue2c8"
                tooltip: "Open DMP"
                enabled: !Page.commandRunning
                onClicked: Page.openDmpFromWindow()
            }
            IconButton {
                objectName: "readDataButton"
                glyph: "\ue5d5"
                tooltip: "Read Data from Device"
                enabled: !Page.commandRunning
                onClicked: Page.onReadData()
            }
            IconButton {
                objectName: "saveDmpButton"
                glyph: "\ue161"
                tooltip: "Save as DMP"
                enabled: !Page.commandRunning
                onClicked: Page.saveDmpFromWindow()
            }
            IconButton {
                objectName: "exportXlsButton"
                glyph: "\ue171"
                tooltip: "Export as XLS"
                enabled: !Page.commandRunning
                onClicked: Page.exportXlsFromWindow()
            }
            IconButton {
                id: exportCaveButton
                objectName: "exportCaveButton"
                glyph: "\ue5d4"
                tooltip: "Export for cave-survey software"
                enabled: !Page.commandRunning
                onClicked: exportCaveMenu.open()

                Menu {
                    id: exportCaveMenu
                    objectName: "exportCaveMenu"
                    y: exportCaveButton.height

                    MenuItem {
                        objectName: "exportSvxItem"
                        text: "Survex (.svx)"
                        enabled: !Page.commandRunning
                        onTriggered: Page.exportSurvexFromWindow()
                    }
                    MenuItem {
                        objectName: "exportThItem"
                        text: "Therion (.th)"
                        enabled: !Page.commandRunning
                        onTriggered: Page.exportTherionFromWindow()
                    }
                    MenuItem {
                        objectName: "exportCsvItem"
                        text: "CSV (.csv)"
                        enabled: !Page.commandRunning
                        onTriggered: Page.exportCsvFromWindow()
                    }
                }
            }
        }
    }

    ListView {
        id: sections
        objectName: "sectionList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        topMargin: 20
        bottomMargin: 20
        leftMargin: 20
        rightMargin: 20
        spacing: 8
        model: SectionCards
        ScrollBar.vertical: ScrollBar {}

        delegate: SectionCard {
            required property string name
            required property string subtitle
            required property string date
            required property string svgSource

            width: sections.width - sections.leftMargin - sections.rightMargin
            title: name
            subtitleText: subtitle
            dateText: date
            sketch: svgSource
        }
    }
}
