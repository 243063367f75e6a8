import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One section in full: its header, the plan, the depth profile and the table of its shots. A row
// and a leg select each other. Back, Escape and the mouse's back button return to where it was
// opened from. A section of a cave also offers the stations of the selected leg to be picked.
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
                text: parent.leg < 0 ? "Select a leg to pick one of its stations for a tie or the fix"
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
            Item { Layout.fillWidth: true }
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

                    objectName: "shotRow_" + index
                    readonly property bool selected: index === page.view.selectedLeg
                    width: table.width
                    height: 28
                    color: selected ? Material.color(Material.Amber, Material.Shade100)
                                    : flagged ? Material.color(Material.Red, Material.Shade50)
                                              : "white"

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: row.cells
                            Label {
                                required property string modelData
                                required property int index
                                width: page.view.columnWidths[index] || 600
                                leftPadding: 8
                                text: modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: row.flagged && index === 11 ? Material.color(Material.Red)
                                                                   : Material.foreground
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            page.view.selectedLeg = row.index
                            page.forceActiveFocus()
                        }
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
