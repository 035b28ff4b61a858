import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Explanatory text that wraps to as many lines as it needs: a paragraph or a row's explanation, or
// (`small`) the small print.
Label {
    required property Theme theme
    property bool small: false
    textFormat: Text.PlainText
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    lineHeight: 1.08
    color: small ? theme.textDimmer : theme.textDim
    font.pixelSize: small ? Look.type.caption.size : Look.type.detail.size
}
