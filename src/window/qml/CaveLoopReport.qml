import QtQuick
import KOrbiLink
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The cave's loops, worst first, and the legs most likely to hold a blunder. A loop or a leg
// chosen here is drawn on the plan; the worst loop and the likeliest blunder are drawn at first.
Pane {
    id: report

    Material.elevation: 1
    Material.background: "white"
    padding: 0

    component Heading: Label {
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Material.secondaryTextColor
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        wrapMode: Text.Wrap
    }

    component Chip: Label {
        property bool bad
        color: "white"
        font.pixelSize: 11
        font.weight: Font.Bold
        leftPadding: 7
        rightPadding: 7
        topPadding: 1
        bottomPadding: 1
        background: Rectangle {
            radius: height / 2
            color: parent.bad ? Material.color(Material.Red, Material.Shade700)
                              : Material.color(Material.Green, Material.Shade600)
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: content.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            width: flick.width
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 8

                Label {
                    objectName: "caveLoopSummary"
                    text: CaveSession.loops.count > 0 ? CaveSession.loopSummary : "Loop closures"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                BusyIndicator {
                    visible: CaveSession.updating
                    running: visible
                    implicitWidth: 22
                    implicitHeight: 22
                    padding: 0
                }
            }

            Label {
                objectName: "caveNoLoops"
                visible: CaveSession.loops.count === 0
                text: CaveSession.loopSummary
                wrapMode: Text.Wrap
                color: Material.secondaryTextColor
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
            }

            Repeater {
                model: CaveSession.loops

                Rectangle {
                    id: loopRow
                    required property int index
                    required property int number
                    required property string text
                    required property string heading
                    required property string surveys
                    required property string path
                    required property string verdict
                    required property bool bad
                    readonly property bool chosen: CaveSession.selectedLoop === index

                    objectName: "caveLoop_" + index
                    Layout.fillWidth: true
                    implicitHeight: loopColumn.implicitHeight + 10
                    color: chosen ? Material.color(Material.Amber, Material.Shade50)
                                  : hover.hovered ? "#f5f5f5" : "transparent"

                    Rectangle {
                        visible: loopRow.chosen
                        width: 4
                        height: parent.height
                        color: Material.color(Material.Amber, Material.Shade700)
                    }

                    ColumnLayout {
                        id: loopColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 1

                        RowLayout {
                            spacing: 8
                            Label {
                                text: loopRow.number + "."
                                color: Material.secondaryTextColor
                            }
                            Label {
                                text: loopRow.heading
                                font.weight: Font.Medium
                            }
                            Chip { bad: loopRow.bad; text: loopRow.verdict }
                            Label {
                                text: loopRow.surveys
                                color: Material.secondaryTextColor
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            text: loopRow.path
                            font.pixelSize: 12
                            color: Material.secondaryTextColor
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Layout.leftMargin: 18
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: CaveSession.selectedLoop = loopRow.chosen ? -1 : loopRow.index }
                    ToolTip.visible: hover.hovered
                    ToolTip.delay: 800
                    ToolTip.text: loopRow.text
                }
            }

            Heading {
                objectName: "caveSuspectsTitle"
                visible: text !== ""
                text: CaveSession.suspectsTitle
                Layout.topMargin: 8
            }

            Repeater {
                model: CaveSession.suspects

                Rectangle {
                    id: suspectRow
                    required property int index
                    required property string text
                    readonly property bool chosen: CaveSession.selectedSuspect === index

                    objectName: "caveSuspect_" + index
                    Layout.fillWidth: true
                    implicitHeight: suspectText.implicitHeight + 10
                    color: chosen ? Material.color(Material.Red, Material.Shade50)
                                  : suspectHover.hovered ? "#f5f5f5" : "transparent"

                    Rectangle {
                        visible: suspectRow.chosen
                        width: 4
                        height: parent.height
                        color: Material.color(Material.Red, Material.Shade700)
                    }
                    Label {
                        id: suspectText
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        text: suspectRow.text
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                    }
                    HoverHandler { id: suspectHover }
                    TapHandler {
                        onTapped: CaveSession.selectedSuspect = suspectRow.chosen ? -1 : suspectRow.index
                    }
                }
            }

            Label {
                objectName: "caveSuspectsMore"
                visible: text !== ""
                text: CaveSession.suspectsMore
                color: Material.secondaryTextColor
                font.pixelSize: 12
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.bottomMargin: 4
            }
        }
    }
}
