import QtQuick
import QtQuick.Controls
import Dovrel.Controller
import Dovrel.Look

// A large action on a card's back: the symbol over its title, both in the tint, on a rounded tile. One
// that undoes something for good stands on a faint ground of its own red, edged in it, so that it is
// told apart from the actions beside it while being no larger than they are.
AbstractButton {
    id: tile
    required property string title
    required property string symbol
    required property color tint
    property bool destructive: false

    implicitHeight: 54 // fixed: an action tile of a card's back, where nothing sets its height
    background: Rectangle {
        objectName: tile.objectName.length > 0 ? tile.objectName + "Ground" : ""
        radius: Look.radius.control
        color: tile.destructive ? Qt.alpha(Theme.bad, Theme.dark ? 0.14 : 0.1) : Theme.card2
        border.width: tile.destructive ? Look.line.hair : 0
        border.color: Qt.alpha(Theme.bad, 0.45)
        opacity: tile.down ? 0.7 : tile.hovered ? 0.85 : 1
    }
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: Look.space.xs
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                size: Look.symbol.medium
                name: tile.symbol
                color: tile.tint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tile.title
                textFormat: Text.PlainText
                font.pixelSize: Look.type.label.size
                font.weight: Look.type.medium
                color: tile.tint
            }
        }
    }
}
