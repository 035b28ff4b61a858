import QtQuick
import QtQuick.Controls.Basic
import Dovrel.Look

// A button that reads as a link in the accent's ink, with a symbol before its words where it has one
// (a disclosure's chevron).
AbstractButton {
    id: link
    required property Theme theme
    property string symbol
    readonly property color ink: !link.enabled ? link.theme.textDimmer : link.theme.accentInk
    // Its words keep the edge the words around it keep.
    topPadding: Look.space.xxs
    bottomPadding: Look.space.xxs
    spacing: Look.space.xs
    font.pixelSize: Look.type.detail.size
    font.weight: Look.type.medium
    contentItem: Row {
        spacing: link.symbol.length > 0 ? link.spacing : 0
        // Unavailable, it fades as the buttons do, rather than turning into ordinary words.
        opacity: !link.enabled ? 0.6 : link.pressed ? 0.6 : link.hovered ? 0.8 : 1
        Symbol {
            objectName: link.objectName.length > 0 ? link.objectName + "Symbol" : ""
            visible: link.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: link.symbol
            color: link.ink
            size: Look.symbol.inline
        }
        Text {
            objectName: link.objectName.length > 0 ? link.objectName + "Label" : ""
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            textFormat: Text.PlainText
            font: link.font
            color: link.ink
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
