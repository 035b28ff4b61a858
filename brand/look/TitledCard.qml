import QtQuick
import QtQuick.Layouts
import Dovrel.Look

// A section on a card that says what it is: a heading row (the section's symbol on a tile of the accent's
// tint, or grey while `muted`; its title in the headline role, wrapping in the room left; and in the
// trailing corner what the caller puts in `trailing`, a spinner or a badge), then the section's content.
// The tile and the trailing item stand level with the title's first line.
Card {
    id: card
    property string title
    property string symbol
    property bool muted: false
    property alias trailing: trailingSlot.data
    readonly property real band: Math.max(tile.height, heading.firstLine, trailingSlot.implicitHeight)

    inset: Look.space.l
    spacing: Look.space.s
    Layout.fillWidth: true

    Item {
        objectName: card.objectName.length > 0 ? card.objectName + "Heading" : ""
        Layout.fillWidth: true
        Layout.bottomMargin: Look.space.xs
        implicitHeight: Math.max(card.band, heading.y + heading.implicitHeight)

        Rectangle {
            id: tile
            visible: card.symbol.length > 0
            y: (card.band - height) / 2
            width: visible ? Look.symbol.small + Look.space.s : 0
            height: width
            radius: Look.radius.small
            color: card.muted ? Look.card2 : Qt.alpha(Look.accent, Look.dark ? 0.16 : 0.13)
            Symbol {
                objectName: card.objectName.length > 0 ? card.objectName + "Symbol" : ""
                anchors.centerIn: parent
                name: card.symbol
                size: Look.symbol.small
                color: card.muted ? Look.textDim : Look.accentInk
            }
        }
        Text {
            id: heading
            objectName: card.objectName.length > 0 ? card.objectName + "Title" : ""
            readonly property real firstLine: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
            anchors.left: parent.left
            anchors.leftMargin: tile.visible ? tile.width + Look.space.s : 0
            anchors.right: trailingSlot.left
            anchors.rightMargin: trailingSlot.implicitWidth > 0 ? Look.space.s : 0
            y: (card.band - firstLine) / 2
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Look.type.headline.font
            color: Look.text
        }
        Item {
            id: trailingSlot
            anchors.right: parent.right
            y: (card.band - height) / 2
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            width: implicitWidth
            height: implicitHeight
        }
    }
}
