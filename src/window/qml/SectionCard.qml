import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// One section: its plan sketch, its name, its number of legs and its date. Tab reaches it, and
// Enter or Space opens it as a click does.
Pane {
    id: card

    property string title
    property string subtitleText
    property string dateText
    // The sketch as an image URL.
    property string sketch
    // Not in the previous transfer of the same instrument.
    property bool newBadge: false
    // Legs that fail a leg check.
    property int flagged: 0

    signal opened()
    // The flag mark was clicked: the section is to open on its first flagged leg.
    signal flagOpened()

    objectName: "sectionCard"
    Material.elevation: 2
    Material.background: "white"
    padding: 0

    contentWidth: content.implicitWidth
    contentHeight: content.implicitHeight

    activeFocusOnTab: true
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: card.opened()
    Keys.onEnterPressed: card.opened()
    Keys.onSpacePressed: card.opened()
    Accessible.role: Accessible.Button
    Accessible.name: card.title

    // A tap on the flag mark opens the section on its first flagged leg.
    TapHandler {
        onTapped: (point) => {
            const at = flagMark.mapFromItem(card, point.position)
            if (flagMark.visible && flagMark.contains(at))
                card.flagOpened()
            else
                card.opened()
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    // The keyboard's focus, drawn round the card.
    Rectangle {
        objectName: "sectionCardFocus"
        parent: card
        anchors.fill: parent
        visible: card.activeFocus
        color: "transparent"
        border.width: 2
        border.color: card.Material.accentColor
        radius: 2
        z: 1
    }

    RowLayout {
        id: content
        anchors.fill: parent
        spacing: 16

        Image {
            objectName: "sectionSketch"
            source: card.sketch
            sourceSize.width: 200
            sourceSize.height: 200
            fillMode: Image.PreserveAspectFit
            clip: true
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            Layout.leftMargin: 16
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: "sectionName"
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: 16
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "sectionSubtitle"
                text: card.subtitleText
                textFormat: Text.PlainText
                color: Material.secondaryTextColor
            }
        }

        Row {
            id: flagMark
            objectName: "sectionFlagMark"
            visible: card.flagged > 0
            spacing: 4

            ToolTip.visible: flagHover.hovered
            ToolTip.text: card.flagged === 1 ? "1 flagged leg: open it" : card.flagged + " flagged legs: open the first"
            ToolTip.delay: 400
            HoverHandler { id: flagHover }

            Label {
                text: "\ue002"
                color: Material.color(Material.Red)
                font.family: "Material Icons"
                font.pixelSize: 18
            }
            Label {
                objectName: "sectionFlagCount"
                anchors.verticalCenter: parent.verticalCenter
                text: card.flagged
                color: Material.color(Material.Red)
                font.weight: Font.Medium
            }
        }

        Label {
            objectName: "sectionNewBadge"
            visible: card.newBadge
            text: "New"
            color: "white"
            font.pixelSize: 12
            font.weight: Font.Medium
            leftPadding: 8
            rightPadding: 8
            topPadding: 2
            bottomPadding: 2
            background: Rectangle {
                radius: height / 2
                color: Material.color(Material.Green)
            }
        }

        Label {
            objectName: "sectionDate"
            text: card.dateText
            textFormat: Text.PlainText
            color: Material.secondaryTextColor
            Layout.rightMargin: 16
        }
    }
}
