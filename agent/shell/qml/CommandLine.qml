import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// A terminal command as a block of code: one line that scrolls sideways when it is wider than the
// block, never broken inside a name, selectable, and a copy button that copies the whole command,
// showing a check while `copied`. The ground is opaque, so that the line can fade out at an edge that
// cuts it.
Rectangle {
    id: line
    required property Theme theme
    property string command
    property bool copied: false
    signal copy()
    Layout.fillWidth: true
    implicitHeight: 32
    radius: 8
    color: line.theme.raised
    border.color: line.theme.stroke

    Flickable {
        id: scroller
        objectName: line.objectName + "Scroll"
        x: 9
        width: copyButton.x - x - 4
        height: line.height
        clip: true
        contentWidth: commandText.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        // What does not fit says so: a thin bar along the bottom edge while part of the line is out of view.
        ScrollBar.horizontal: ScrollBar {
            id: bar
            objectName: line.objectName + "Bar"
            policy: bar.size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            padding: 0
            bottomPadding: 2
            minimumSize: 0.15
            contentItem: Rectangle {
                implicitHeight: bar.hovered || bar.pressed ? 4 : 3
                implicitWidth: 20
                radius: height / 2
                color: line.theme.text
                opacity: bar.pressed ? 0.5 : bar.hovered ? 0.4 : 0.25
            }
            background: null
        }

        MonoText {
            id: commandText
            objectName: line.objectName + "Text"
            theme: line.theme
            y: Math.round((scroller.height - height) / 2)
            text: line.command
            wrapMode: TextEdit.NoWrap
            font.pixelSize: 11
            // A selection dragged past the edge brings the rest of the line into view.
            onCursorRectangleChanged: {
                const r = commandText.cursorRectangle
                if (r.x < scroller.contentX)
                    scroller.contentX = Math.max(0, r.x)
                else if (r.x + r.width > scroller.contentX + scroller.width)
                    scroller.contentX = Math.min(scroller.contentWidth - scroller.width, r.x + r.width - scroller.width)
            }
        }
    }

    // More of the line on either side fades out at that edge.
    component Fade: Rectangle {
        id: fade
        property bool leading: false
        property color ground
        width: 22
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: Qt.alpha(fade.ground, 0)
            }
            GradientStop {
                position: 1
                color: fade.ground
            }
        }
        rotation: fade.leading ? 180 : 0
    }
    Fade {
        objectName: line.objectName + "FadeStart"
        leading: true
        ground: line.color
        y: 1
        height: line.height - 2
        x: scroller.x - 8
        visible: scroller.contentX > 1
    }
    Fade {
        objectName: line.objectName + "FadeEnd"
        ground: line.color
        y: 1
        height: line.height - 2
        x: scroller.x + scroller.width - width
        visible: scroller.contentX < scroller.contentWidth - scroller.width - 1
    }

    AbstractButton {
        id: copyButton
        objectName: line.objectName + "Copy"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 24
        implicitHeight: 24
        contentItem: Item {
            Symbol {
                objectName: line.objectName + "CopyMark"
                anchors.centerIn: parent
                name: line.copied ? "checkmark" : "doc.on.doc"
                color: line.theme.accentInk
                size: 13
            }
        }
        background: Rectangle {
            radius: 6
            color: copyButton.hovered ? line.theme.card2 : "transparent"
        }
        ThemedToolTip {
            wrapWidth: 240
            visible: copyButton.hovered
            text: qsTr("Copy command")
        }
        onClicked: line.copy()
    }
}
