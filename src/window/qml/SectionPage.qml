import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One section in full: its header, the plan, the depth profile and the table of its shots. A row
// and a leg select each other. Back, Escape and the mouse's back button return to where it was
// opened from. A section of a cave also offers the stations of the selected leg to be picked, the
// corrections of the selected leg and the notes on its stations (from the Correct menu and its
// keys), and shows the corrected readings apart from those as recorded.
FocusScope {
    id: page

    // The section shown: the Data tab's, or a cave's.
    property QtObject view: SectionView
    // The survey name of a cave's section, whose stations can be picked; "" for the Data tab's.
    property string caveSurvey: ""
    signal stationPicked(string station)

    // The plan or profile with its title and its Fit button.
    component PlotPanel: Pane {
        id: panel
        property string title
        property string plotName
        property QtObject view
        property alias kind: plotItem.kind

        Material.elevation: 1
        Material.background: "white"
        padding: 0

        SurveyPlot {
            id: plotItem
            objectName: panel.plotName
            anchors.fill: parent
            model: panel.view
            clip: true
        }
        Label {
            x: 12
            y: 8
            text: panel.title
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Material.secondaryTextColor
        }
        Button {
            objectName: panel.objectName + "Fit"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            text: "Fit"
            flat: true
            onClicked: plotItem.fit()
        }
    }

    // A menu entry with its key on the right.
    component KeyItem: MenuItem {
        id: keyItem
        property string keys
        contentItem: RowLayout {
            spacing: 28
            Label {
                text: keyItem.text
                color: keyItem.enabled ? keyItem.Material.foreground : keyItem.Material.hintTextColor
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                text: keyItem.keys
                visible: keyItem.keys !== ""
                color: keyItem.Material.hintTextColor
            }
        }
    }

    // The selected leg of a cave's section and what is corrected or noted on it.
    readonly property var marks: caveSurvey !== "" ? view.selected : ({ isLeg: false })
    readonly property bool canCorrect: page.visible && page.caveSurvey !== "" && marks.isLeg
                                       && !CaveSession.busy && !correctionDialog.visible

    // A reading replaced (CaveSession.Length, .Heading, .DepthIn, .DepthOut), shown with the
    // reading as its transfer records it.
    function correctReading(kind) {
        if (canCorrect && !marks.dropped)
            correctionDialog.openForLeg(kind, marks.leg, page.view.recordedReading(kind))
    }
    function dropLeg() {
        if (canCorrect && !marks.dropped)
            correctionDialog.openForLeg(CaveSession.Drop, marks.leg, "")
    }
    function splitAt() {
        if (canCorrect)
            correctionDialog.openForSplit([marks.start, marks.end], marks.end)
    }
    function noteOn() {
        if (canCorrect)
            correctionDialog.openForNote([marks.start, marks.end], marks.noteStation, marks.note)
    }

    Shortcut { sequence: "Ctrl+D"; enabled: page.canCorrect; onActivated: page.dropLeg() }
    Shortcut { sequence: "Ctrl+L"; enabled: page.canCorrect; onActivated: page.correctReading(CaveSession.Length) }
    Shortcut { sequence: "Ctrl+H"; enabled: page.canCorrect; onActivated: page.correctReading(CaveSession.Heading) }
    Shortcut { sequence: "Ctrl+I"; enabled: page.canCorrect; onActivated: page.correctReading(CaveSession.DepthIn) }
    Shortcut { sequence: "Ctrl+O"; enabled: page.canCorrect; onActivated: page.correctReading(CaveSession.DepthOut) }
    Shortcut { sequence: "Ctrl+T"; enabled: page.canCorrect; onActivated: page.splitAt() }
    Shortcut { sequence: "Ctrl+N"; enabled: page.canCorrect; onActivated: page.noteOn() }

    CaveCorrectionDialog { id: correctionDialog }

    Keys.onEscapePressed: page.view.close()
    Keys.onUpPressed: page.view.selectedLeg = Math.max(0, page.view.selectedLeg - 1)
    Keys.onDownPressed: page.view.selectedLeg = Math.min(table.count - 1,
                                                           page.view.selectedLeg + 1)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            IconButton {
                objectName: "sectionBackButton"
                glyph: "\ue5c4"
                tooltip: "Back to the sections"
                onClicked: page.view.close()
            }
            Label {
                objectName: "sectionPageTitle"
                text: page.caveSurvey !== "" && page.caveSurvey !== page.view.title
                      ? page.caveSurvey + "  (" + page.view.title + ")" : page.view.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Medium
            }
            Flow {
                spacing: 18
                Layout.fillWidth: true
                Layout.leftMargin: 12

                Repeater {
                    model: page.view.facts
                    Label {
                        required property string modelData
                        required property int index
                        objectName: "sectionFact_" + index
                        text: modelData
                        textFormat: Text.PlainText
                        color: Material.secondaryTextColor
                    }
                }
                Label {
                    objectName: "sectionFlagged"
                    text: page.view.flaggedText
                    color: page.view.flaggedCount > 0 ? Material.color(Material.Red)
                                                        : Material.secondaryTextColor
                    font.weight: page.view.flaggedCount > 0 ? Font.Medium : Font.Normal
                }
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 3

            PlotPanel {
                objectName: "planPanel"
                title: "Plan"
                kind: SurveyPlot.Plan
                plotName: "planPlot"
                view: page.view
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 3
            }
            PlotPanel {
                objectName: "profilePanel"
                title: "Depth profile"
                kind: SurveyPlot.Profile
                plotName: "profilePlot"
                view: page.view
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 2
            }
        }

        // A cave's section: the stations of the selected leg, to tie or to make the fix.
        RowLayout {
            objectName: "stationPickBar"
            visible: page.caveSurvey !== ""
            spacing: 8
            Layout.fillWidth: true

            readonly property int leg: page.view.selectedLeg
            readonly property string start: visible ? page.view.stationName(leg) : ""
            readonly property string end: visible ? page.view.stationName(leg + 1) : ""

            Label {
                text: parent.leg < 0 ? "Select a leg to pick one of its stations for a tie or the fix, or to correct it"
                                     : "Leg " + (parent.leg + 1) + ":"
                color: Material.secondaryTextColor
            }
            Button {
                objectName: "pickLegStart"
                visible: parent.leg >= 0 && parent.start !== ""
                text: "Pick " + parent.start
                flat: true
                onClicked: page.stationPicked(parent.start)
            }
            Button {
                objectName: "pickLegEnd"
                visible: parent.leg >= 0 && parent.end !== ""
                text: "Pick " + parent.end
                flat: true
                onClicked: page.stationPicked(parent.end)
            }
            // The notes on the leg's stations.
            Label {
                id: legNotes
                objectName: "legNotes"
                visible: page.marks.isLeg && text !== ""
                text: page.marks.isLeg ? page.marks.notesText : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Material.color(Material.Purple, Material.Shade800)
                Layout.fillWidth: true
                Layout.leftMargin: 8
            }
            Item { Layout.fillWidth: true; visible: !legNotes.visible }
            Label {
                objectName: "sectionCorrectionCount"
                visible: text !== ""
                text: page.caveSurvey !== "" ? page.view.countsText : ""
                color: Material.color(Material.Blue, Material.Shade800)
            }
            Button {
                id: correctButton
                objectName: "correctButton"
                text: "Correct ▾"
                enabled: page.marks.isLeg && !CaveSession.busy
                onClicked: correctionMenu.open()

                Menu {
                    id: correctionMenu
                    objectName: "correctionMenu"
                    y: correctButton.height
                    width: 380

                    KeyItem {
                        objectName: "correctDrop"
                        text: "Drop this leg (a repeated or mis-fired shot)..."
                        keys: "Ctrl+D"
                        enabled: !page.marks.dropped
                        onTriggered: page.dropLeg()
                    }
                    KeyItem {
                        objectName: "correctLength"
                        text: "Replace the length..."
                        keys: "Ctrl+L"
                        enabled: !page.marks.dropped
                        onTriggered: page.correctReading(CaveSession.Length)
                    }
                    KeyItem {
                        objectName: "correctHeading"
                        text: "Replace the heading..."
                        keys: "Ctrl+H"
                        enabled: !page.marks.dropped
                        onTriggered: page.correctReading(CaveSession.Heading)
                    }
                    KeyItem {
                        objectName: "correctDepthIn"
                        text: "Replace the depth in..."
                        keys: "Ctrl+I"
                        enabled: !page.marks.dropped
                        onTriggered: page.correctReading(CaveSession.DepthIn)
                    }
                    KeyItem {
                        objectName: "correctDepthOut"
                        text: "Replace the depth out..."
                        keys: "Ctrl+O"
                        enabled: !page.marks.dropped
                        onTriggered: page.correctReading(CaveSession.DepthOut)
                    }
                    MenuSeparator {}
                    KeyItem {
                        objectName: "correctSplit"
                        text: "Split the survey at a station..."
                        keys: "Ctrl+T"
                        onTriggered: page.splitAt()
                    }
                    KeyItem {
                        objectName: "correctNote"
                        text: "Note on a station (lead, tie-off, text)..."
                        keys: "Ctrl+N"
                        onTriggered: page.noteOn()
                    }
                    MenuSeparator {
                        visible: takeBackRepeater.count > 0 || removeNotes.count > 0
                        height: visible ? implicitHeight : 0
                    }
                    Instantiator {
                        id: takeBackRepeater
                        model: page.caveSurvey !== "" ? page.view.legCorrections : null
                        delegate: KeyItem {
                            required property int index
                            required property int kind
                            required property string target
                            required property string takeBackText
                            objectName: "correctTakeBack_" + index
                            text: takeBackText
                            onTriggered: CaveSession.takeBack(kind, target)
                        }
                        onObjectAdded: (index, entry) => correctionMenu.insertItem(9 + index, entry)
                        onObjectRemoved: (index, entry) => correctionMenu.removeItem(entry)
                    }
                    Instantiator {
                        id: removeNotes
                        model: page.caveSurvey !== "" ? page.view.legNotes : null
                        delegate: KeyItem {
                            required property int index
                            required property string station
                            required property string removeText
                            objectName: "correctRemoveNote_" + index
                            text: removeText
                            onTriggered: CaveSession.removeNote(station)
                        }
                        onObjectAdded: (index, entry) => correctionMenu.addItem(entry)
                        onObjectRemoved: (index, entry) => correctionMenu.removeItem(entry)
                    }
                }
            }
        }

        Pane {
            Material.elevation: 1
            Material.background: "white"
            padding: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 2

            ListView {
                id: table
                objectName: "shotTable"
                anchors.fill: parent
                clip: true
                model: page.view
                currentIndex: page.view.selectedLeg
                headerPositioning: ListView.OverlayHeader
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                highlightMoveDuration: 0
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex,
                                                                                  ListView.Contain)

                header: Rectangle {
                    z: 2
                    width: table.width
                    height: 32
                    color: Material.color(Material.Grey, Material.Shade100)

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: page.view.columns
                            Label {
                                required property string modelData
                                required property int index
                                width: page.view.columnWidths[index] || 300
                                leftPadding: 8
                                text: modelData
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Material.secondaryTextColor
                            }
                        }
                    }
                }

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property var cells
                    required property bool flagged
                    required property bool dropped
                    required property var correctedColumns
                    required property string correctionText

                    objectName: "shotRow_" + index
                    // What was corrected and why, shown while the pointer is on the row.
                    readonly property string hoverText: correctionText
                    readonly property bool corrected: correctionText !== ""
                    readonly property bool selected: index === page.view.selectedLeg
                    width: table.width
                    height: 28
                    color: selected ? Material.color(Material.Amber, Material.Shade100)
                                    : dropped ? Material.color(Material.Grey, Material.Shade100)
                                    : flagged ? Material.color(Material.Red, Material.Shade50)
                                              : "white"

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: row.cells
                            Label {
                                id: cell
                                required property string modelData
                                required property int index
                                // A reading replaced by a correction: blue, heavier, with a dot.
                                readonly property bool replaced: row.correctedColumns.indexOf(index) >= 0
                                objectName: "shotCell_" + index
                                width: page.view.columnWidths[index] || 600
                                leftPadding: 8
                                rightPadding: 10
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.strikeout: row.dropped && index > 0 && index < 11
                                font.weight: replaced ? Font.DemiBold : Font.Normal
                                color: row.dropped ? Material.hintTextColor
                                       : replaced ? Material.color(Material.Blue, Material.Shade800)
                                       : row.flagged && index === 11 ? Material.color(Material.Red)
                                       : row.corrected && index === 11
                                         ? Material.color(Material.Blue, Material.Shade800)
                                       : Material.foreground

                                Rectangle {
                                    visible: cell.replaced
                                    width: 5
                                    height: 5
                                    radius: 2.5
                                    color: Material.color(Material.Blue)
                                    x: Math.min(cell.leftPadding + cell.contentWidth + 2, cell.width - 7)
                                    y: 4
                                }
                            }
                        }
                    }
                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: row.corrected
                        onClicked: {
                            page.view.selectedLeg = row.index
                            page.forceActiveFocus()
                        }
                    }
                    ToolTip {
                        objectName: "shotRowTip"
                        visible: row.corrected && rowMouse.containsMouse
                        delay: 300
                        text: row.hoverText
                    }
                }
            }
        }
    }

    // Above everything, taking only the back button: the panes below take every button.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.BackButton
        onClicked: page.view.close()
    }
}
