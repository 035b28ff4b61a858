import QtQuick
import QtQuick.Controls.Basic
import Dovrel.Look

// A terminal command shown whole: monospaced on a field's ground, broken over lines only where a
// command may be broken for reading (after a space, a slash or a dot; a name longer than a whole line
// alone is broken inside), never cut and never scrolled, with the copy button at its top corner, which
// shows a check while `copied`. The copy button copies the command as given; the lines are for reading,
// not selecting, so that no break of the display can reach a terminal.
Rectangle {
    id: box
    property string command
    property bool copied: false
    property string copyTip: qsTr("Copy command")
    signal copy()

    implicitWidth: words.implicitWidth + copyButton.width + 2 * Look.space.m
    implicitHeight: Math.max(words.implicitHeight + 2 * Look.space.s, Look.sizes.control)
    radius: Look.radius.control
    color: Look.well
    border.color: Look.edge
    border.width: Look.line.hair

    // A break is offered after every slash and dot with a zero-width space, which the copy never carries.
    function breakable(text: string): string {
        return text.replace(/([\/.])/g, "$1\u200b")
    }

    Text {
        id: words
        objectName: box.objectName.length > 0 ? box.objectName + "Text" : ""
        x: Look.space.m
        y: Look.space.s
        width: copyButton.x - x - Look.space.xs
        text: box.breakable(box.command)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Look.type.mono
        font.pixelSize: Look.type.caption.size
        color: Look.text
    }
    AbstractButton {
        id: copyButton
        objectName: box.objectName.length > 0 ? box.objectName + "Copy" : ""
        anchors.right: parent.right
        anchors.rightMargin: Look.space.xs
        y: (Look.sizes.control - height) / 2
        implicitWidth: Look.sizes.controlSmall
        implicitHeight: Look.sizes.controlSmall
        contentItem: Item {
            Symbol {
                objectName: box.objectName.length > 0 ? box.objectName + "CopyMark" : ""
                anchors.centerIn: parent
                name: box.copied ? "checkmark" : "doc.on.doc"
                color: Look.accentInk
                size: Look.symbol.small
            }
        }
        background: Rectangle {
            radius: Look.radius.small
            color: copyButton.hovered ? Look.card2 : "transparent"
        }
        ThemedToolTip {
            visible: copyButton.hovered
            text: box.copyTip
        }
        onClicked: box.copy()
    }
}
