pragma ComponentBehavior: Bound
import QtQuick
import Dovrel.Controller
import Dovrel.Look

// The session window's help card over a dimmed window: six lines on driving the remote machine (the
// session's model words them for the machine), dark in either appearance. Its close button or a click beside it dismisses it.
Item {
    id: guide
    required property SessionViewModel session
    signal closed

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea {
            anchors.fill: parent
            onClicked: guide.closed()
        }
    }

    Rectangle {
        id: card
        objectName: "controlsGuide"
        anchors.centerIn: parent
        width: Look.sizes.guideWidth
        // As tall as its lines need, so that no empty band hangs under the last one.
        height: lines.implicitHeight + 2 * Look.space.xl
        radius: Look.radius.sheet
        // The ground of every panel over the picture (the display picker, the menus), dark in either
        // appearance.
        color: Theme.raisedDark
        border.color: Theme.strokeDark
        border.width: Look.line.hair
        Shadow {
            level: Look.elevation.floating
            darkGround: true
            corner: card.radius
        }
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: lines
            x: Look.space.xl
            y: Look.space.xl
            width: parent.width - 2 * Look.space.xl
            spacing: Look.space.l

            Item {
                width: parent.width
                height: Look.sizes.control
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Controls")
                    textFormat: Text.PlainText
                    font: Look.type.title.font
                    color: "white"
                }
                Rectangle {
                    objectName: "guideClose"
                    anchors.right: parent.right
                    width: Look.sizes.control
                    height: Look.sizes.control
                    radius: Look.radius.pill(height)
                    color: Qt.rgba(1, 1, 1, 0.12)
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Close")
                    Symbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: Look.symbol.inline
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: guide.closed()
                    }
                }
            }

            Repeater {
                model: guide.session.guideLines
                Row {
                    id: line
                    required property var modelData
                    width: parent.width
                    spacing: Look.space.m
                    Symbol {
                        id: lineSymbol
                        name: line.modelData.symbol
                        size: Look.symbol.small
                        color: Theme.accent
                    }
                    Text {
                        width: line.width - lineSymbol.width - line.spacing
                        text: line.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Look.type.body.font
                        color: Theme.textDimDark
                    }
                }
            }
        }
    }
}
