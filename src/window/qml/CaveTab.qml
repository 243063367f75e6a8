import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A cave of many dives: its sections, ties and fix beside the plan of the whole cave, and the
// loop report below it. Every change is written to the cave's folder at once and can be undone.
Item {
    id: tab
    // Laid out by anchors: a layout does not always see its children change while its tab is hidden.

    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: tab.visible && CaveSession.canUndo
        onActivated: CaveSession.undo()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Z", "Ctrl+Y"]
        enabled: tab.visible && CaveSession.canRedo
        onActivated: CaveSession.redo()
    }
    Shortcut {
        sequence: "Esc"
        enabled: tab.visible && !CaveSectionView.isOpen
                 && CaveSession.pickState !== CaveSession.NothingPicked
        onActivated: CaveSession.clearPick()
    }

    Connections {
        target: CaveSession
        function onDumpChosen(path, label) {
            detailsDialog.openToAdd(path, label)
        }
        function onIncompleteAddAsked() {
            incompleteDialog.open()
        }
    }

    NewCaveDialog { id: newDialog }
    CaveDetailsDialog { id: detailsDialog }
    CaveFixDialog { id: fixDialog }
    CaveRemoveDialog { id: removeDialog }
    CaveIncompleteDialog { id: incompleteDialog }

    ToolBar {
        id: caveToolBar
        objectName: "caveToolBar"
        anchors { top: parent.top; left: parent.left; right: parent.right }
        Material.foreground: "white"

        RowLayout {
            anchors.fill: parent
            spacing: 0

            ColumnLayout {
                spacing: 0
                Layout.leftMargin: 16
                Layout.fillWidth: true

                Label {
                    objectName: "caveName"
                    text: CaveSession.isOpen ? CaveSession.caveName : "No cave open"
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "caveFolder"
                    visible: CaveSession.isOpen
                    text: CaveSession.folder + "  \u00b7  " + CaveSession.summary
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    opacity: 0.8
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }

            IconButton {
                objectName: "caveUndoButton"
                glyph: "\ue166"
                tooltip: CaveSession.undoText + " (Ctrl+Z)"
                enabled: CaveSession.canUndo && !CaveSession.busy
                onClicked: CaveSession.undo()
            }
            IconButton {
                objectName: "caveRedoButton"
                glyph: "\ue15a"
                tooltip: CaveSession.redoText + " (Ctrl+Shift+Z)"
                enabled: CaveSession.canRedo && !CaveSession.busy
                onClicked: CaveSession.redo()
            }
            ToolSeparator {}
            IconButton {
                objectName: "caveNewButton"
                glyph: "\ue2cc"
                tooltip: "New cave..."
                onClicked: newDialog.open()
            }
            IconButton {
                objectName: "caveOpenButton"
                glyph: "\ue2c8"
                tooltip: "Open a cave..."
                onClicked: CaveSession.openFromWindow()
            }
            IconButton {
                id: addButton
                objectName: "caveAddButton"
                glyph: "\ue145"
                tooltip: "Add the sections of a transfer"
                enabled: CaveSession.isOpen && !CaveSession.busy
                onClicked: {
                    RecentTransfers.refresh()
                    addMenu.hasLatestRead = CaveSession.hasLatestRead()
                    addMenu.open()
                }

                Menu {
                    id: addMenu
                    objectName: "caveAddMenu"
                    y: addButton.height
                    width: 360
                    property bool hasLatestRead: false

                    MenuItem {
                        objectName: "caveAddLatest"
                        text: addMenu.hasLatestRead ? "The survey just read"
                                                    : "The survey just read (none yet)"
                        enabled: addMenu.hasLatestRead
                        onTriggered: detailsDialog.openToAddLatest()
                    }
                    Menu {
                        id: recentMenu
                        objectName: "caveAddRecentMenu"
                        title: "A recent transfer"
                        width: 520

                        Instantiator {
                            model: RecentTransfers
                            delegate: MenuItem {
                                required property int index
                                required property string label
                                required property string path

                                objectName: "caveAddRecent_" + index
                                text: label
                                onTriggered: detailsDialog.openToAdd(path, label)
                            }
                            onObjectAdded: (index, entry) => recentMenu.insertItem(index, entry)
                            onObjectRemoved: (index, entry) => recentMenu.removeItem(entry)
                        }
                        MenuItem {
                            text: "No transfers archived yet"
                            enabled: false
                            visible: RecentTransfers.empty
                            height: visible ? implicitHeight : 0
                        }
                    }
                    MenuItem {
                        objectName: "caveAddDump"
                        text: "A .dmp file..."
                        onTriggered: CaveSession.chooseDumpFromWindow()
                    }
                }
            }
            IconButton {
                id: exportButton
                objectName: "caveExportButton"
                glyph: "\ue2c4"
                tooltip: "Export the whole cave"
                enabled: CaveSession.isOpen && !CaveSession.busy
                onClicked: exportMenu.open()

                Menu {
                    id: exportMenu
                    objectName: "caveExportMenu"
                    y: exportButton.height
                    width: 300

                    MenuItem {
                        objectName: "caveExportSvx"
                        text: "Survex (.svx)"
                        onTriggered: CaveSession.exportFromWindow(CaveSession.Survex)
                    }
                    MenuItem {
                        objectName: "caveExportTh"
                        text: "Therion (.th)"
                        onTriggered: CaveSession.exportFromWindow(CaveSession.Therion)
                    }
                    MenuItem {
                        objectName: "caveExportDat"
                        text: "Compass (.dat and .mak)"
                        onTriggered: CaveSession.exportFromWindow(CaveSession.Compass)
                    }
                    MenuItem {
                        objectName: "caveExportCsv"
                        text: "CSV (.csv)"
                        onTriggered: CaveSession.exportFromWindow(CaveSession.Csv)
                    }
                    MenuItem {
                        objectName: "caveExport3d"
                        text: "Survex 3D model (.3d, by cavern)"
                        onTriggered: CaveSession.exportFromWindow(CaveSession.Model)
                    }
                }
            }
            IconButton {
                id: moreButton
                objectName: "caveMoreButton"
                glyph: "\ue5d4"
                tooltip: "More"
                onClicked: moreMenu.open()

                Menu {
                    id: moreMenu
                    objectName: "caveMoreMenu"
                    y: moreButton.height
                    x: moreButton.width - width
                    width: 360

                    MenuItem {
                        objectName: "caveUndoItem"
                        text: CaveSession.undoText
                        enabled: CaveSession.canUndo && !CaveSession.busy
                        onTriggered: CaveSession.undo()
                    }
                    MenuItem {
                        objectName: "caveRedoItem"
                        text: CaveSession.redoText
                        enabled: CaveSession.canRedo && !CaveSession.busy
                        onTriggered: CaveSession.redo()
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "caveCloseItem"
                        text: "Close the cave"
                        enabled: (CaveSession.isOpen && !CaveSession.busy) || CaveSession.opening
                        onTriggered: CaveSession.close()
                    }
                }
            }
        }
    }

    // The work under way and the news.
    Item {
        id: newsArea
        anchors { top: caveToolBar.bottom; left: parent.left; right: parent.right }
        height: news.implicitHeight

        Column {
            id: news
            width: parent.width

            ProgressBar {
                objectName: "caveBusy"
                visible: CaveSession.busy
                indeterminate: true
                width: parent.width
            }
            RowLayout {
                visible: CaveSession.busy
                width: parent.width
                spacing: 8

                Label {
                    objectName: "caveBusyText"
                    text: CaveSession.busyText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Material.secondaryTextColor
                    leftPadding: 16
                    topPadding: 8
                    bottomPadding: 8
                    Layout.fillWidth: true
                }
                // An open that waits on the folder is given up; the cave open before stays.
                Button {
                    objectName: "caveStopOpening"
                    visible: CaveSession.opening
                    text: "Stop"
                    flat: true
                    Layout.rightMargin: 8
                    onClicked: CaveSession.stopOpening()
                }
            }

            // What the last change said, or why the last request did not happen.
            CaveBanner {
                objectName: "caveProblemBanner"
                visible: CaveSession.problem !== ""
                text: CaveSession.problem
                textName: "caveProblem"
                ink: Material.color(Material.Red, Material.Shade900)
                Material.background: Material.color(Material.Red, Material.Shade50)
            }
            CaveBanner {
                objectName: "caveMessageBanner"
                visible: CaveSession.problem === "" && CaveSession.message !== ""
                text: CaveSession.message
                textName: "caveMessage"
                ink: Material.foreground
                Material.background: Material.color(Material.Blue, Material.Shade50)
            }
        }
    }

    // No cave open, the cave, or one of its sections.
    StackLayout {
        objectName: "caveBodyPages"
        currentIndex: CaveSectionView.isOpen ? 2 : CaveSession.isOpen ? 1 : 0
        anchors { top: newsArea.bottom; left: parent.left; right: parent.right }
        anchors.bottom: parent.bottom

        // No cave open: what a cave is, and the two ways to one.
        Item {
            objectName: "caveEmpty"

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 560)
                spacing: 12

                Label {
                    text: "\ue55b"
                    font.family: "Material Icons"
                    font.pixelSize: 64
                    color: Material.color(Material.Blue, Material.Shade200)
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "No cave open"
                    font.pixelSize: 22
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    text: "A cave joins the sections of many dives into one survey: tie the stations "
                          + "two dives share, fix it, see where its loops fail to close, and export "
                          + "it whole for Survex, Therion and Compass."
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Material.secondaryTextColor
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 12
                    Layout.alignment: Qt.AlignHCenter
                    Button {
                        objectName: "caveEmptyNew"
                        text: "New cave..."
                        highlighted: true
                        onClicked: newDialog.open()
                    }
                    Button {
                        objectName: "caveEmptyOpen"
                        text: "Open a cave..."
                        onClicked: CaveSession.openFromWindow()
                    }
                }
            }
        }

        SplitView {
            objectName: "caveBody"
            orientation: Qt.Horizontal

            // The sections, the ties and the fix.
            Pane {
                SplitView.preferredWidth: 400
                SplitView.minimumWidth: 300
                padding: 0
                Material.background: Material.color(Material.Grey, Material.Shade50)

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    Label {
                        text: "Sections"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Material.secondaryTextColor
                        Layout.margins: 12
                        Layout.bottomMargin: 4
                    }

                    ListView {
                        id: sectionList
                        objectName: "caveSectionList"
                        model: CaveSession.surveys
                        clip: true
                        spacing: 6
                        leftMargin: 10
                        rightMargin: 10
                        bottomMargin: 8
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}

                        Label {
                            anchors.centerIn: parent
                            visible: sectionList.count === 0
                            width: parent.width - 40
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: "No sections yet: Add takes those of the survey just read, of a "
                                  + "recent transfer or of a .dmp file."
                            color: Material.secondaryTextColor
                        }

                        delegate: Pane {
                            id: sectionRow
                            required property int index
                            required property string survey
                            required property string section
                            required property string facts
                            required property string details
                            required property string marks
                            required property string origin
                            required property string apart
                            required property double waterLevel
                            required property double declination
                            required property string team
                            required property bool joined
                            required property bool splitOff

                            objectName: "caveSection_" + index
                            width: sectionList.width - sectionList.leftMargin - sectionList.rightMargin
                            Material.elevation: 1
                            Material.background: "white"
                            padding: 8
                            leftPadding: 12

                            TapHandler { onTapped: CaveSectionView.openSurvey(sectionRow.survey) }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }

                            RowLayout {
                                anchors.fill: parent
                                spacing: 10

                                Rectangle {
                                    width: 6
                                    radius: 3
                                    color: sectionRow.joined ? plan.colourOf(sectionRow.index)
                                                             : Material.color(Material.Grey)
                                    Layout.fillHeight: true
                                }
                                ColumnLayout {
                                    spacing: 2
                                    Layout.fillWidth: true

                                    RowLayout {
                                        spacing: 8
                                        Label {
                                            objectName: "caveSectionSurvey"
                                            text: sectionRow.survey
                                            textFormat: Text.PlainText
                                            font.pixelSize: 15
                                            font.weight: Font.Medium
                                        }
                                        Label {
                                            text: sectionRow.facts
                                            color: Material.secondaryTextColor
                                            font.pixelSize: 12
                                            Layout.fillWidth: true
                                            elide: Text.ElideRight
                                        }
                                    }
                                    Label {
                                        objectName: "caveSectionDetails"
                                        text: sectionRow.details
                                        textFormat: Text.PlainText
                                        color: Material.secondaryTextColor
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    // Where a split-off survey comes from.
                                    Label {
                                        objectName: "caveSectionOrigin"
                                        visible: text !== ""
                                        text: sectionRow.origin
                                        textFormat: Text.PlainText
                                        color: Material.secondaryTextColor
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    // What is corrected or noted over its readings.
                                    Label {
                                        objectName: "caveSectionCorrections"
                                        visible: text !== ""
                                        text: sectionRow.marks
                                        color: Material.color(Material.Blue, Material.Shade800)
                                        font.pixelSize: 12
                                    }
                                    Label {
                                        objectName: "caveSectionJoined"
                                        visible: text !== ""
                                        text: sectionRow.apart
                                        color: Material.color(Material.DeepOrange, Material.Shade800)
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                    }
                                }
                                IconButton {
                                    objectName: "caveSectionEdit"
                                    glyph: "\ue3c9"
                                    tooltip: "Water level, declination and team"
                                    font.pixelSize: 20
                                    implicitWidth: 36
                                    Material.foreground: Material.secondaryTextColor
                                    onClicked: detailsDialog.openToChange(sectionRow.survey, sectionRow.waterLevel,
                                                                          sectionRow.declination, sectionRow.team)
                                }
                                // A survey split off a section goes when its split is taken back.
                                IconButton {
                                    objectName: "caveSectionRemove"
                                    visible: !sectionRow.splitOff
                                    glyph: "\ue872"
                                    tooltip: "Remove from the cave..."
                                    font.pixelSize: 20
                                    implicitWidth: 36
                                    Material.foreground: Material.secondaryTextColor
                                    onClicked: if (CaveSession.askToRemove(sectionRow.section)) removeDialog.open()
                                }
                            }
                        }
                    }

                    Rectangle { height: 1; color: "#e0e0e0"; Layout.fillWidth: true }

                    Label {
                        text: "Ties"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Material.secondaryTextColor
                        Layout.margins: 12
                        Layout.bottomMargin: 0
                    }
                    ListView {
                        id: tieList
                        objectName: "caveTieList"
                        model: CaveSession.ties
                        clip: true
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(60, Math.min(count * 34, 7 * 34))
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}

                        Label {
                            anchors.fill: parent
                            anchors.margins: 12
                            visible: tieList.count === 0
                            wrapMode: Text.Wrap
                            text: "No ties yet: click a station on the plan, then the station of "
                                  + "another dive that is the same point."
                            color: Material.secondaryTextColor
                            font.pixelSize: 12
                        }

                        delegate: ItemDelegate {
                            id: tieRow
                            required property int index
                            required property string first
                            required property string second
                            // The role "text" is the button's own property by name.
                            required property var model
                            objectName: "caveTie_" + index
                            width: tieList.width
                            height: 34
                            leftPadding: 12
                            text: model.text
                            font.pixelSize: 13
                            onClicked: {
                                CaveSession.clearPick()
                                CaveSession.pickStation(first)
                                CaveSession.pickStation(second)
                            }

                            IconButton {
                                objectName: "caveUntie_" + tieRow.index
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                glyph: "\ue16f"
                                tooltip: "Untie " + tieRow.text
                                font.pixelSize: 18
                                implicitWidth: 32
                                Material.foreground: Material.secondaryTextColor
                                onClicked: CaveSession.untie(tieRow.first, tieRow.second)
                            }
                        }
                    }

                    Rectangle { height: 1; color: "#e0e0e0"; Layout.fillWidth: true }

                    Label {
                        objectName: "caveFixText"
                        text: "<b>Fix</b>&nbsp;&nbsp;" + (CaveSession.fixText !== ""
                                                          ? CaveSession.fixText : "none yet: no section has legs")
                        textFormat: Text.StyledText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Material.secondaryTextColor
                        Layout.fillWidth: true
                        Layout.margins: 12
                    }
                }
            }

            // The plan above the loop report.
            SplitView {
                orientation: Qt.Vertical
                SplitView.fillWidth: true

                Pane {
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 200
                    Material.elevation: 1
                    Material.background: "white"
                    padding: 0

                    CavePlot {
                        id: plan
                        objectName: "cavePlan"
                        anchors.fill: parent
                        session: CaveSession
                        clip: true
                    }

                    // What a click on a station does next.
                    Pane {
                        objectName: "cavePickBar"
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.margins: 8
                        width: Math.min(implicitWidth, parent.width - 16)
                        Material.elevation: 2
                        Material.background: CaveSession.pickState !== CaveSession.NothingPicked
                                             ? Material.color(Material.Amber, Material.Shade50) : "white"
                        padding: 4
                        leftPadding: 12
                        opacity: 0.96

                        RowLayout {
                            spacing: 4

                            Label {
                                objectName: "cavePickText"
                                text: CaveSession.pickPrompt
                                font.weight: CaveSession.pickedSecond !== "" ? Font.Medium : Font.Normal
                                color: CaveSession.pickHint ? Material.secondaryTextColor : Material.foreground
                                Layout.rightMargin: 8
                            }
                            Button {
                                objectName: "cavePickTie"
                                visible: CaveSession.pickState === CaveSession.PairPicked
                                text: "Tie"
                                highlighted: true
                                onClicked: CaveSession.tiePicked()
                            }
                            Button {
                                objectName: "cavePickUntie"
                                visible: CaveSession.pickState === CaveSession.TiePicked
                                text: "Untie"
                                onClicked: CaveSession.untiePicked()
                            }
                            Button {
                                objectName: "cavePickFix"
                                visible: CaveSession.pickState === CaveSession.OnePicked
                                text: "Make it the fix..."
                                flat: true
                                onClicked: fixDialog.openFor(CaveSession.pickedStation)
                            }
                            Button {
                                objectName: "cavePickOpen"
                                visible: CaveSession.pickState === CaveSession.OnePicked
                                text: "Its section"
                                flat: true
                                onClicked: CaveSectionView.openSurvey(CaveSession.pickedSurvey)
                            }
                            Button {
                                objectName: "cavePickClear"
                                visible: CaveSession.pickState !== CaveSession.NothingPicked
                                text: "Cancel"
                                flat: true
                                onClicked: CaveSession.clearPick()
                            }
                        }
                    }

                    Button {
                        objectName: "cavePlanFit"
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        text: "Fit"
                        flat: true
                        onClicked: plan.fit()
                    }
                }

                CaveLoopReport {
                    objectName: "caveLoopReport"
                    SplitView.preferredHeight: 230
                    SplitView.minimumHeight: 80
                }
            }
        }

        Loader {
            objectName: "caveSectionPageLoader"
            active: CaveSectionView.isOpen
            sourceComponent: SectionPage {
                objectName: "caveSectionPage"
                view: CaveSectionView
                caveSurvey: CaveSectionView.survey
                focus: true
                Component.onCompleted: forceActiveFocus()
                onStationPicked: station => {
                    CaveSession.pickStation(station)
                    CaveSectionView.close()
                }
            }
        }
    }
}
