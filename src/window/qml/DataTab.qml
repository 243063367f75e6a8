import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The survey: read it from the instrument or reopen a dump, save it, export it, one card per
// section. Each action says below what it did. Without the instrument the dumps and the archive
// are still at hand.
ColumnLayout {
    id: tab
    spacing: 0

    // Nothing to save or export until a survey is shown.
    readonly property bool hasSurvey: Page.sectionCount > 0

    function openRecentTransfers(button) {
        RecentTransfers.refresh()
        recentMenu.parent = button
        recentMenu.y = button.height
        recentMenu.open()
    }

    // The keys of the toolbar's buttons, while this tab is shown.
    Shortcut {
        sequence: "Ctrl+R"
        enabled: tab.visible && Page.canSend
        onActivated: Page.onReadData()
    }
    Shortcut {
        sequence: "Ctrl+O"
        enabled: tab.visible && !Page.commandRunning
        onActivated: Page.openDmpFromWindow()
    }
    Shortcut {
        sequence: "Ctrl+S"
        enabled: tab.visible && !Page.commandRunning && tab.hasSurvey
        onActivated: Page.saveDmpFromWindow()
    }
    Shortcut {
        sequence: "Ctrl+E"
        enabled: tab.visible && !Page.commandRunning
        onActivated: exportCaveMenu.open()
    }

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
                onClicked: tab.openRecentTransfers(recentButton)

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
                tooltip: "Open DMP (Ctrl+O)"
                enabled: !Page.commandRunning
                onClicked: Page.openDmpFromWindow()
            }
            IconButton {
                objectName: "readDataButton"
                glyph: "\ue5d5"
                tooltip: "Read Data from Device (Ctrl+R)"
                enabled: Page.canSend
                onClicked: Page.onReadData()
            }
            IconButton {
                objectName: "saveDmpButton"
                glyph: "\ue161"
                tooltip: "Save as DMP (Ctrl+S)"
                enabled: !Page.commandRunning && tab.hasSurvey
                onClicked: Page.saveDmpFromWindow()
            }
            IconButton {
                objectName: "exportXlsButton"
                glyph: "\ue171"
                tooltip: "Export as XLS"
                enabled: !Page.commandRunning && tab.hasSurvey
                onClicked: Page.exportXlsFromWindow()
            }
            IconButton {
                id: exportCaveButton
                objectName: "exportCaveButton"
                glyph: "\ue5d4"
                tooltip: "Export for cave-survey software (Ctrl+E)"
                // The details can be given before anything is read; the formats wait for it.
                enabled: !Page.commandRunning
                onClicked: exportCaveMenu.open()

                Menu {
                    id: exportCaveMenu
                    objectName: "exportCaveMenu"
                    y: exportCaveButton.height

                    MenuItem {
                        objectName: "exportSvxItem"
                        text: "Survex (.svx)"
                        enabled: !Page.commandRunning && tab.hasSurvey
                        onTriggered: Page.exportSurvexFromWindow()
                    }
                    MenuItem {
                        objectName: "exportThItem"
                        text: "Therion (.th)"
                        enabled: !Page.commandRunning && tab.hasSurvey
                        onTriggered: Page.exportTherionFromWindow()
                    }
                    MenuItem {
                        objectName: "exportCsvItem"
                        text: "CSV (.csv)"
                        enabled: !Page.commandRunning && tab.hasSurvey
                        onTriggered: Page.exportCsvFromWindow()
                    }
                    MenuItem {
                        objectName: "exportDatItem"
                        text: "Compass (.dat)"
                        enabled: !Page.commandRunning && tab.hasSurvey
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
                        enabled: !Page.commandRunning && tab.hasSurvey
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

    // Until the next read: the survey read is kept nowhere but in this window.
    Pane {
        objectName: "archiveFailureBanner"
        visible: Page.archiveFailure !== ""
        Layout.fillWidth: true
        Material.background: Material.color(Material.Red, Material.Shade100)
        padding: 12

        Label {
            objectName: "archiveFailureBannerText"
            anchors.fill: parent
            text: Page.archiveFailure + "\nSave it with \"Save as DMP\" to keep it."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    // Nothing shown yet: what can be done, with the instrument or without it.
    Pane {
        objectName: "noSurvey"
        visible: !tab.hasSurvey && !SectionView.isOpen && !Page.cancellable
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 560)
            spacing: 12

            Label {
                objectName: "noSurveyText"
                text: Page.korbiDetected
                      ? "No survey shown yet. Read it from the instrument with the refresh arrow "
                        + "(Read Data from Device, Ctrl+R), or open a saved transfer."
                      : "No instrument connected. Connect the Korbi by USB and press Retry in "
                        + "the bar above. Meanwhile, open a saved .dmp or a transfer the archive "
                        + "kept."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Material.secondaryTextColor
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 12
                Layout.alignment: Qt.AlignHCenter

                Button {
                    objectName: "noSurveyOpenDmp"
                    text: "Open DMP..."
                    enabled: !Page.commandRunning
                    onClicked: Page.openDmpFromWindow()
                }
                Button {
                    id: noSurveyRecent
                    objectName: "noSurveyRecent"
                    text: "Recent transfers"
                    enabled: !Page.commandRunning
                    onClicked: tab.openRecentTransfers(noSurveyRecent)
                }
            }
        }
    }

    // The list stays underneath while a section is open, so it keeps its scroll position.
    ListView {
        id: sections
        objectName: "sectionList"
        visible: !SectionView.isOpen && tab.hasSurvey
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
            // Reached with Tab, opened with Enter or Space.
            onActiveFocusChanged: if (activeFocus) sections.positionViewAtIndex(index,
                                                                                ListView.Contain)
            title: name
            subtitleText: subtitle
            dateText: date
            sketch: sketchSource
            newBadge: isNew
            flagged: flaggedLegs
            onOpened: SectionView.open(index)
            onFlagOpened: {
                SectionView.open(index)
                SectionView.selectedLeg = SectionView.nextFlaggedLeg(-1)
            }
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

    // What the last action did: the file written or opened, or why not; closed, it comes back
    // with the next message.
    Pane {
        id: messageBar
        objectName: "surveyMessageBar"
        property string closedText
        visible: Page.surveyMessage !== "" && Page.surveyMessage !== closedText
        Layout.fillWidth: true
        padding: 4
        leftPadding: 16
        Material.background: Page.surveyMessageFailed
                             ? Material.color(Material.Red, Material.Shade100)
                             : Material.color(Material.Green, Material.Shade50)

        RowLayout {
            anchors.fill: parent
            spacing: 8

            Label {
                objectName: "surveyMessage"
                text: Page.surveyMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "surveyMessageClose"
                text: "\ue5cd"
                font.family: "Material Icons"
                font.pixelSize: 18
                implicitHeight: 32
                implicitWidth: 32
                onClicked: messageBar.closedText = Page.surveyMessage
            }
        }
    }
}
