pragma ComponentBehavior: Bound
import QtQuick
import Dovrel.Controller
import Dovrel.Look

// The remote machine's displays as tiles over a dimmed window; the streamed one is marked, a click
// switches to another. The tiles are all of one size, level in their row, each with the display's
// symbol and number; names too long for a tile end in an ellipsis. A click beside the panel closes it.
Item {
    id: picker
    required property SessionViewModel session

    // Every tile's size.
    readonly property size stage: Qt.size(132, 82) // fixed: a display's tile

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
        MouseArea {
            objectName: "pickerBackdrop"
            anchors.fill: parent
            onClicked: picker.session.hud.showMonitors = false
        }
    }

    Rectangle {
        id: panel
        objectName: "displayPicker"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 90 // fixed: the picker's place under the top row
        width: column.implicitWidth + 2 * Look.space.xl
        height: column.implicitHeight + 2 * Look.space.xl
        radius: Look.radius.sheet
        // Opaque: the tiles are pictures of screens, and the picture under them must not show through.
        color: Theme.raisedDark
        border.color: Theme.strokeDark
        border.width: Look.line.hair
        scale: picker.visible ? 1 : 0.92

        Shadow {
            level: Look.elevation.floating
            darkGround: true
            corner: panel.radius
        }
        MouseArea {
            // Clicks between the tiles stay on the panel.
            anchors.fill: parent
        }

        Column {
            id: column
            anchors.centerIn: parent
            spacing: Look.space.m
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Displays")
                textFormat: Text.PlainText
                font: Look.type.headline.font
                color: "white"
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Look.space.m
                visible: picker.session.displays.length > 0
                Repeater {
                    model: picker.session.displays
                    Column {
                        id: tile
                        required property var modelData
                        required property int index
                        readonly property bool selected: picker.session.streamingDisplay === modelData.displayId
                        objectName: "displayTile" + index
                        width: picker.stage.width
                        spacing: Look.space.xs

                        Item {
                            width: picker.stage.width
                            height: picker.stage.height
                            Rectangle {
                                objectName: "displayScreen"
                                anchors.fill: parent
                                radius: Look.radius.small
                                color: tile.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                                                     : hover.hovered ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.07)
                                border.color: tile.selected ? Theme.accent : Theme.strokeDark
                                border.width: tile.selected ? Look.line.edge : Look.line.hair
                                Row {
                                    anchors.centerIn: parent
                                    spacing: Look.space.xs
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "display"
                                        size: Look.symbol.small
                                        color: tile.selected ? Theme.accent : Theme.textDimDark
                                    }
                                    Text {
                                        objectName: "displayNumber"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: tile.index + 1
                                        textFormat: Text.PlainText
                                        font: Look.type.headline.font
                                        color: tile.selected ? "white" : Theme.textDimDark
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "displayName"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: tile.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Look.type.caption.size
                            font.weight: Look.type.strong
                            color: tile.selected ? "white" : Theme.textDimDark
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: tile.modelData.sizeText
                            textFormat: Text.PlainText
                            font.pixelSize: Look.type.caption.size
                            font.family: Look.type.mono
                            color: Theme.textDimmerDark
                        }
                        HoverHandler {
                            id: hover
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: picker.session.chooseDisplay(tile.modelData.displayId)
                        }
                    }
                }
            }
            Text {
                objectName: "pickerEmpty"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: picker.session.displays.length === 0
                text: picker.session.singleDisplayText
                textFormat: Text.PlainText
                font.pixelSize: Look.type.caption.size
                font.family: Look.type.mono
                color: Theme.textDimDark
            }
        }
    }
}
