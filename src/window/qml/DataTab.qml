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

            // The archive of every read, newest first; one of them reopens as "Open DMP" would.
            IconButton {
                id: recentButton
                objectName: "recentTransfersButton"
                glyph: "\ue889"
                tooltip: "Recent transfers"
                enabled: !Page.commandRunning
                onClicked: {
                    RecentTransfers.refresh()
                    recentMenu.open()
                }

                Menu {
                    id: recentMenu
                    objectName: "recentTransfersMenu"
                    y: recentButton.height
                    width: 520

                    Instantiator {
                        model: RecentTransfers
                        delegate: MenuItem {
                            required property int index
                            required property string label
                            required property string path
                            required property bool incomplete

                            objectName: "recentTransfer_" + index
                            text: label
                            enabled: !Page.commandRunning
                            onTriggered: Page.openDmpFrom(path)
                        }
                        onObjectAdded: (index, entry) => recentMenu.insertItem(index, entry)
                        onObjectRemoved: (index, entry) => recentMenu.removeItem(entry)
                    }
                    MenuItem {
                        objectName: "noRecentTransfers"
                        text: "No transfers archived yet"
                        enabled: false
                        visible: RecentTransfers.empty
                        height: visible ? implicitHeight : 0
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "openTransfersFolderItem"
                        text: "Open transfers folder"
                        onTriggered: RecentTransfers.openFolder()
                    }
                }
            }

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
                    MenuItem {
                        objectName: "exportDatItem"
                        text: "Compass (.dat)"
                        enabled: !Page.commandRunning
                        onTriggered: Page.exportCompassFromWindow()
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "exportDetailsItem"
                        text: "Export details..."
                        onTriggered: exportDetails.open()
                    }
                    MenuItem {
                        objectName: "openInAvenItem"
                        text: "Open in Aven"
                        enabled: !Page.commandRunning
                        onTriggered: Page.openInAven()
                    }
                }
            }
        }
    }

    ExportDetailsDialog { id: exportDetails }

    Loader {
        objectName: "dataProgress"
        active: Page.cancellable
        visible: active
        Layout.fillWidth: true
        sourceComponent: ReadProgress { name: "data" }
    }

    // Until the next read: what was shown may lack sections.
    Pane {
        objectName: "incompleteBanner"
        visible: Page.incompleteTransfer !== ""
        Layout.fillWidth: true
        Material.background: Material.color(Material.Orange, Material.Shade100)
        padding: 12

        Label {
            objectName: "incompleteBannerText"
            anchors.fill: parent
            text: Page.incompleteTransfer
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    // The list stays underneath while a section is open, so it keeps its scroll position.
    ListView {
        id: sections
        objectName: "sectionList"
        visible: !SectionView.isOpen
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
            required property string sketchSource
            required property bool isNew
            required property int flaggedLegs
            required property int index

            width: sections.width - sections.leftMargin - sections.rightMargin
            title: name
            subtitleText: subtitle
            dateText: date
            sketch: sketchSource
            newBadge: isNew
            flagged: flaggedLegs
            onOpened: SectionView.open(index)
        }
    }

    Loader {
        objectName: "sectionPageLoader"
        active: SectionView.isOpen
        visible: active
        Layout.fillWidth: true
        Layout.fillHeight: true
        sourceComponent: SectionPage {
            objectName: "sectionPage"
            focus: true
            Component.onCompleted: forceActiveFocus()
        }
    }
}
