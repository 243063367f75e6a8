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
            objectName: panel.objectName + "Title"
            x: 12
            y: 8
            text: panel.title + (plotItem.depthStretch > 1
                                 ? "  (depths drawn " + plotItem.depthStretch + " times larger)"
                                 : "")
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

    // Words that lead somewhere: underlined under the pointer or with the keyboard's focus.
    component LinkButton: AbstractButton {
        id: link
        property color color: Material.accentColor
        focusPolicy: Qt.StrongFocus
        padding: 2
        contentItem: Label {
            text: link.text
            color: link.color
            font.weight: Font.Medium
            font.underline: link.hovered || link.visualFocus
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    // The table: the least width of each column (the flags take what is left), and the height
    // of a row.
    readonly property var columnWidths: view.columns.map(column => column.width)
    readonly property real readingsWidth: columnWidths.slice(0, SectionView.Flags)
                                                      .reduce((sum, width) => sum + width, 0)
    readonly property int rowHeight: 26
    readonly property int headerHeight: 30
    // Eight rows stay in sight whatever the window's size; the page scrolls when it is shorter.
    readonly property int tableMinimumHeight: headerHeight + 8 * rowHeight + 14

    function columnWidth(column, tableWidth) {
        return column === SectionView.Flags
                ? Math.max(columnWidths[column], tableWidth - readingsWidth)
                : columnWidths[column]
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
    // Selects a leg and brings its row into sight; nothing for -1.
    function selectNext(leg) {
        if (leg >= 0)
            page.view.selectedLeg = leg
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

    // The page scrolls when the window is too short for the plots and eight rows of the table.
    clip: true
    ScrollBar {
        id: pageScroll
        objectName: "sectionPageScroll"
        orientation: Qt.Vertical
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        size: page.height / (content.height + 24)
        policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        z: 5
    }
    WheelHandler {
        enabled: pageScroll.size < 1
        onWheel: (event) => pageScroll.position = Math.max(0, Math.min(1 - pageScroll.size,
            pageScroll.position - event.angleDelta.y / 120 * 0.1))
    }

    // The least height of the page's parts: the header, the plots, the pick bar of a cave's
    // section, two lines of the leg's detail, the table and two lines of legend. Below the plots
    // and the rest one above the other, the plots stand beside the rest, one above the other.
    readonly property int barsHeight: (caveSurvey !== "" ? 56 : 0) + 44 + tableMinimumHeight + 34
    readonly property bool compact: page.height - 24 < 60 + 140 + barsHeight + 5 * 8
    readonly property int leastHeight: compact ? 60 + Math.max(2 * 120 + 8, barsHeight + 3 * 8) + 8
                                               : 60 + 140 + barsHeight + 5 * 8

    GridLayout {
        id: content
        x: 12
        y: 12 - pageScroll.position * (height + 24)
        width: page.width - 24 - (pageScroll.size < 1 ? pageScroll.width : 0)
        height: Math.max(page.height - 24, page.leastHeight)
        columns: page.compact ? 2 : 1
        rowSpacing: 8
        columnSpacing: 8

        RowLayout {
            id: header
            spacing: 8
            Layout.fillWidth: true
            Layout.row: 0
            Layout.column: 0
            Layout.columnSpan: page.compact ? 2 : 1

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
                // Each click selects the next flagged leg.
                LinkButton {
                    objectName: "sectionFlagged"
                    text: page.view.flaggedText
                    enabled: page.view.flaggedCount > 0
                    color: enabled ? Material.color(Material.Red) : Material.secondaryTextColor
                    onClicked: page.selectNext(page.view.nextFlaggedLeg(page.view.selectedLeg))
                }
            }
        }

        GridLayout {
            objectName: "sectionPlots"
            columns: page.compact ? 1 : 2
            rowSpacing: 8
            columnSpacing: 8
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: page.compact ? 2 * 120 + 8 : 140
            Layout.preferredHeight: 300
            Layout.preferredWidth: page.compact ? 0.4 * content.width : -1
            Layout.maximumWidth: page.compact ? 0.45 * content.width : Number.POSITIVE_INFINITY
            Layout.row: 1
            Layout.column: 0
            Layout.rowSpan: page.compact ? 4 : 1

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
            id: stationPickBar
            objectName: "stationPickBar"
            visible: page.caveSurvey !== ""
            spacing: 8
            Layout.fillWidth: true
            Layout.row: page.compact ? 1 : 2
            Layout.column: page.compact ? 1 : 0

            readonly property int leg: page.view.selectedLeg
            readonly property string start: visible ? page.view.stationName(leg) : ""
            readonly property string end: visible ? page.view.stationName(leg + 1) : ""

            Label {
                objectName: "stationPickLeg"
                text: parent.leg < 0 ? "Select a leg to pick one of its stations for a tie or the fix, or to correct it"
                                     : "Leg " + parent.start + "-" + parent.end + ":"
                textFormat: Text.PlainText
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
            // Each click selects the next corrected leg; notes alone lead nowhere.
            LinkButton {
                objectName: "sectionCorrectionCount"
                visible: text !== ""
                enabled: page.view.correctionCount > 0 && page.view.nextCorrectedLeg(-1) >= 0
                text: page.caveSurvey !== "" ? page.view.countsText : ""
                color: enabled ? Material.color(Material.Blue, Material.Shade800)
                               : Material.secondaryTextColor
                onClicked: page.selectNext(page.view.nextCorrectedLeg(page.view.selectedLeg))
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

        // The selected leg in full: its stations and every flag, wrapped.
        Label {
            id: legDetail
            objectName: "legDetail"
            text: page.view.selectedDetail !== "" ? page.view.selectedDetail
                                                  : "Select a leg to read its checks in full"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: page.view.selectedDetail !== "" ? Material.foreground
                                                   : Material.secondaryTextColor
            Layout.fillWidth: true
            Layout.row: page.compact ? 2 : 3
            Layout.column: page.compact ? 1 : 0
        }

        Pane {
            Material.elevation: 1
            Material.background: "white"
            padding: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: page.tableMinimumHeight
            Layout.preferredHeight: 260
            Layout.row: page.compact ? 3 : 4
            Layout.column: page.compact ? 1 : 0

            // Below the rows, never over the last one.
            ScrollBar {
                id: sideways
                objectName: "shotTableSideways"
                orientation: Qt.Horizontal
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                policy: table.contentWidth > table.width ? ScrollBar.AlwaysOn
                                                         : ScrollBar.AlwaysOff
                height: policy === ScrollBar.AlwaysOn ? implicitHeight : 0
            }

            ListView {
                id: table
                objectName: "shotTable"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: sideways.top
                clip: true
                model: page.view
                currentIndex: page.view.selectedLeg
                headerPositioning: ListView.OverlayHeader
                boundsBehavior: Flickable.StopAtBounds
                // Every column can be reached: the table scrolls sideways when it is wider.
                readonly property real rowWidth: page.readingsWidth
                                                 + page.columnWidth(SectionView.Flags, width)
                contentWidth: rowWidth
                flickableDirection: Flickable.AutoFlickIfNeeded
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: sideways
                highlightMoveDuration: 0
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex,
                                                                                  ListView.Contain)

                header: Rectangle {
                    z: 2
                    width: table.rowWidth
                    height: page.headerHeight
                    color: Material.color(Material.Grey, Material.Shade100)

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: page.view.columns
                            Label {
                                id: heading
                                required property var modelData
                                required property int index
                                objectName: "shotHeading_" + modelData.name
                                width: page.columnWidth(index, table.width)
                                leftPadding: 8
                                text: modelData.title
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Material.secondaryTextColor
                                ToolTip.visible: modelData.tip !== "" && headingHover.hovered
                                ToolTip.text: modelData.tip
                                ToolTip.delay: 400
                                HoverHandler { id: headingHover }
                            }
                        }
                    }
                }

                delegate: Rectangle {
                    id: row
                    required property int index
                    required property var cells
                    required property var tips
                    required property bool flagged
                    required property bool dropped
                    required property var correctedColumns
                    required property string correctionText

                    objectName: "shotRow_" + index
                    readonly property bool corrected: correctionText !== ""
                    readonly property bool selected: index === page.view.selectedLeg
                    // The column under the pointer, -1 when it is elsewhere.
                    readonly property int hoveredColumn: {
                        if (!rowMouse.containsMouse)
                            return -1
                        let left = 0
                        for (let column = 0; column < cells.length; ++column) {
                            left += page.columnWidth(column, table.width)
                            if (rowMouse.mouseX < left)
                                return column
                        }
                        return -1
                    }
                    // What the pointer's cell says in full (the flags, a pitch as received, a
                    // kind), and what was corrected and why.
                    readonly property string hoverText: [hoveredColumn >= 0 ? tips[hoveredColumn] : "",
                                                         correctionText]
                        .filter(text => text !== "").join("\n")
                    width: table.rowWidth
                    height: page.rowHeight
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
                                readonly property bool reading: index >= SectionView.Kind
                                                                && index <= SectionView.Horizontal
                                objectName: "shotCell_" + (page.view.columns[index] || {}).name
                                width: page.columnWidth(index, table.width)
                                leftPadding: 8
                                rightPadding: 10
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.strikeout: row.dropped && reading
                                font.weight: replaced ? Font.DemiBold : Font.Normal
                                color: row.dropped ? Material.hintTextColor
                                       : replaced ? Material.color(Material.Blue, Material.Shade800)
                                       : row.flagged && index === SectionView.Flags
                                         ? Material.color(Material.Red)
                                       : row.corrected && index === SectionView.Flags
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
                        hoverEnabled: true
                        onClicked: {
                            page.view.selectedLeg = row.index
                            page.forceActiveFocus()
                        }
                    }
                    ToolTip {
                        objectName: "shotRowTip"
                        visible: row.hoverText !== "" && rowMouse.containsMouse
                        delay: 300
                        text: row.hoverText
                    }
                }
            }
        }

        Label {
            id: kindLegend
            objectName: "kindLegend"
            text: page.view.kindLegend
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Material.secondaryTextColor
            Layout.fillWidth: true
            Layout.row: page.compact ? 4 : 5
            Layout.column: page.compact ? 1 : 0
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
