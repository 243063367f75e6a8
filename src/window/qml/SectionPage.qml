import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One section in full: its header, the plan, the depth profile and the table of its shots. A row
// and a leg select each other. Back, Escape and the mouse's back button return to the cards.
FocusScope {
    id: page

    // The plan or profile with its title and its Fit button.
    component PlotPanel: Pane {
        id: panel
        property string title
        property string plotName
        property alias kind: plotItem.kind

        Material.elevation: 1
        Material.background: "white"
        padding: 0

        SurveyPlot {
            id: plotItem
            objectName: panel.plotName
            anchors.fill: parent
            model: SectionView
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

    Keys.onEscapePressed: SectionView.close()
    Keys.onUpPressed: SectionView.selectedLeg = Math.max(0, SectionView.selectedLeg - 1)
    Keys.onDownPressed: SectionView.selectedLeg = Math.min(table.count - 1,
                                                           SectionView.selectedLeg + 1)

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
                onClicked: SectionView.close()
            }
            Label {
                objectName: "sectionPageTitle"
                text: SectionView.title
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.Medium
            }
            Flow {
                spacing: 18
                Layout.fillWidth: true
                Layout.leftMargin: 12

                Repeater {
                    model: SectionView.facts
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
                    text: SectionView.flaggedText
                    color: SectionView.flaggedCount > 0 ? Material.color(Material.Red)
                                                        : Material.secondaryTextColor
                    font.weight: SectionView.flaggedCount > 0 ? Font.Medium : Font.Normal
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
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 3
            }
            PlotPanel {
                objectName: "profilePanel"
                title: "Depth profile"
                kind: SurveyPlot.Profile
                plotName: "profilePlot"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 2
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
                model: SectionView
                currentIndex: SectionView.selectedLeg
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
                            model: SectionView.columns
                            Label {
                                required property string modelData
                                required property int index
                                width: SectionView.columnWidths[index] || 300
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
                    readonly property bool selected: index === SectionView.selectedLeg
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
                                width: SectionView.columnWidths[index] || 600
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
                            SectionView.selectedLeg = row.index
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
        onClicked: SectionView.close()
    }
}
