import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Words and a value to type or copy by hand, on one line: the words in the window's face, the value
// monospaced and selectable, on the words' first baseline; absent while the value is empty. The value is
// never broken: where the line is too narrow the words wrap instead, in the room the value leaves. Placed
// by hand rather than by a row layout, which can keep a width of nothing for words that wrap and then
// runs them down one letter a line. `text` is the whole line as it is read out.
Item {
    id: line
    required property Theme theme
    property string label
    property string value
    property string text
    property alias valueName: valueText.objectName
    property alias valueFont: valueText.font
    property alias valueOpacity: valueText.opacity
    // The room left to the words beside the whole value; all they want until the line has a width.
    readonly property real room: line.width > 0 ? Math.max(0, line.width - valueText.implicitWidth - Look.space.s)
                                                : words.implicitWidth
    visible: value.length > 0
    Layout.fillWidth: true
    implicitWidth: words.implicitWidth + Look.space.s + valueText.implicitWidth
    implicitHeight: Math.max(words.y + words.height, valueText.y + valueText.height)
    Accessible.role: Accessible.StaticText
    Accessible.name: line.text

    Label {
        id: words
        objectName: line.objectName.length > 0 ? line.objectName + "Words" : ""
        y: Math.max(0, valueText.baselineOffset - words.baselineOffset)
        width: Math.min(words.implicitWidth, line.room)
        text: line.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: line.theme.textDim
        font.pixelSize: Look.type.caption.size
    }
    MonoText {
        id: valueText
        x: words.width + Look.space.s
        y: Math.max(0, words.baselineOffset - valueText.baselineOffset)
        theme: line.theme
        text: line.value
        font.pixelSize: Look.type.caption.size
    }
}
