import QtQuick
import QtQuick.Controls.Basic
import Dovrel.Look

// A terminal command shown whole: monospaced on a field's ground, broken over lines only where a
// command may be broken for reading (after a space; inside a name only where the name is wider than a
// line, after a slash or a dot; never after a hyphen, which would read as one the break added), never cut
// and never scrolled, with the copy button at its top corner, which shows a check while `copied`. The copy
// button copies the command as given; the lines are for reading, not selecting, so that no break of the
// display can reach a terminal.
Rectangle {
    id: box
    property string command
    property bool copied: false
    property string copyTip: qsTr("Copy command")
    signal copy()

    // Measured from the command, not from its lines, which follow the width the box is given.
    implicitWidth: Math.ceil(metrics.advanceWidth(box.command)) + copyButton.width + 2 * Look.space.m
    implicitHeight: Math.max(words.implicitHeight + 2 * Look.space.s, Look.sizes.control)
    radius: Look.radius.control
    color: Look.well
    border.color: Look.edge
    border.width: Look.line.hair

    // A break is offered after the slashes and dots of a name wider than `room` with a zero-width space,
    // and refused after every hyphen with a word joiner; the copy carries neither.
    function breakable(text: string, room: real): string {
        return text.split(" ").map(name => (metrics.advanceWidth(name) > room ? name.replace(/([\/.])/g, "$1\u200b")
                                                                              : name).replace(/-/g, "-\u2060"))
            .join(" ")
    }

    FontMetrics {
        id: metrics
        font: words.font
    }

    Text {
        id: words
        objectName: box.objectName.length > 0 ? box.objectName + "Text" : ""
        x: Look.space.m
        y: Look.space.s
        width: copyButton.x - x - Look.space.xs
        text: box.breakable(box.command, words.width)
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
