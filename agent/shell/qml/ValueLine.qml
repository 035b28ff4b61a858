import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Words and a value to type or copy by hand, on one line: the words in the window's face, the value
// monospaced and selectable, on one baseline; absent while the value is empty. The value is never
// broken: where the line is too narrow the words wrap instead. `text` is the whole line as it is read
// out.
RowLayout {
    id: row
    required property Theme theme
    property string label
    property string value
    property string text
    property alias valueName: valueText.objectName
    property alias valueFont: valueText.font
    property alias valueOpacity: valueText.opacity
    visible: value.length > 0
    spacing: 8
    Layout.fillWidth: true
    Accessible.role: Accessible.StaticText
    Accessible.name: row.text

    Label {
        Layout.alignment: Qt.AlignBaseline
        Layout.maximumWidth: Math.max(0, row.width - valueText.implicitWidth - row.spacing)
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: row.theme.textDim
        font.pixelSize: row.theme.caption
    }
    MonoText {
        id: valueText
        Layout.alignment: Qt.AlignBaseline
        theme: row.theme
        text: row.value
        font.pixelSize: row.theme.caption
    }
    Item { Layout.fillWidth: true }
}
