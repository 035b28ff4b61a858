pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// One condition of the window: its mark (the symbol and the tone its view-model gives it), its title and
// the words under it, the link in the trailing corner where pressing it does something, and the commands
// that fix it, each shown whole with its copy button. The words wrap in the room the mark and the link
// leave; the mark and the link stand level with the title's first line, and the words and the commands
// start at one edge past the mark.
ColumnLayout {
    id: row
    required property var vm
    required property Theme theme
    property string symbol
    property string tone
    property string title
    property bool strongTitle: false
    property string detail
    property string actionText
    property var commands: []
    readonly property real indent: Look.symbol.small + Look.space.s
    signal action()
    spacing: Look.space.s
    Layout.fillWidth: true

    Item {
        Layout.fillWidth: true
        implicitWidth: row.indent + words.implicitWidth + (link.visible ? Look.space.s + link.implicitWidth : 0)
        implicitHeight: Math.max(words.implicitHeight, mark.height, link.visible ? link.y + link.height : 0)

        Symbol {
            id: mark
            objectName: row.objectName + "Mark"
            y: Math.max(0, (titleText.firstLine - height) / 2)
            name: row.symbol
            color: row.theme.markColor(row.tone)
            size: Look.symbol.small
        }
        ColumnLayout {
            id: words
            x: row.indent
            y: Math.max(0, (mark.height - titleText.firstLine) / 2)
            width: Math.max(0, (link.visible ? link.x - Look.space.s : parent.width) - x)
            spacing: Look.space.xxs
            Label {
                id: titleText
                readonly property real firstLine: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
                objectName: row.objectName + "Title"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: row.title
                textFormat: Text.PlainText
                color: row.theme.text
                font.pixelSize: Look.type.body.size
                font.weight: row.strongTitle ? Look.type.strong : Look.type.regular
            }
            Caption {
                objectName: row.objectName + "Detail"
                visible: text.length > 0
                theme: row.theme
                text: row.detail
            }
        }
        LinkButton {
            id: link
            objectName: row.objectName + "Action"
            anchors.right: parent.right
            y: words.y + Math.max(0, (titleText.firstLine - height) / 2)
            visible: row.actionText.length > 0
            theme: row.theme
            text: row.actionText
            onClicked: row.action()
        }
    }
    Repeater {
        model: row.commands
        CommandBox {
            id: box
            required property int index
            required property string modelData
            objectName: row.objectName + "Command" + box.index
            Layout.fillWidth: true
            Layout.leftMargin: row.indent
            command: box.modelData
            copied: row.vm.copiedCommand === box.modelData
            onCopy: row.vm.copyCommand(box.modelData)
        }
    }
}
