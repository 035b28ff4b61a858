import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Whether video is leaving right now, and how.
RowLayout {
    id: row
    required property var vm
    required property Theme theme
    property string name: "video"
    spacing: 8
    Layout.fillWidth: true

    Symbol {
        objectName: row.name + "Mark"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: row.vm.videoActive ? "video" : "video.slash"
        color: row.vm.videoActive ? row.theme.goodInk : row.theme.textDim
        size: 15
    }
    Label {
        objectName: row.name + "Text"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: row.vm.videoText
        textFormat: Text.PlainText
        color: row.vm.videoActive ? row.theme.text : row.theme.textDim
        font.pixelSize: row.theme.body
    }
}
