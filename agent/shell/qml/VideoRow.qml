import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Whether video is leaving right now, and how: its mark where the rows above have theirs, its words at
// their edge.
RowLayout {
    id: row
    required property var vm
    required property Theme theme
    property string name: "video"
    spacing: Look.space.s
    Layout.fillWidth: true

    Symbol {
        objectName: row.name + "Mark"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Math.max(0, (words.firstLine - height) / 2)
        name: row.vm.videoActive ? "video" : "video.slash"
        color: row.vm.videoActive ? row.theme.goodInk : row.theme.textDim
        size: Look.symbol.small
    }
    Label {
        id: words
        readonly property real firstLine: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
        objectName: row.name + "Text"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: row.vm.videoText
        textFormat: Text.PlainText
        color: row.vm.videoActive ? row.theme.text : row.theme.textDim
        font.pixelSize: Look.type.body.size
    }
}
