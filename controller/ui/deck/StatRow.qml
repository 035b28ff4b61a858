import QtQuick
import Dovrel.Controller
import Dovrel.Look

// One small figure of a card: a dim label, then the percentage in the row's colour, the two on one
// baseline, which is the row's own (so that the card can set rows on the lines of its text). Rows set
// one above the other share their columns: labels flush left, figures flush right, so that the
// labels start on one line and the figures' last digits end on one.
Row {
    id: row
    required property string label
    required property string value
    required property color tint
    readonly property alias figureFont: figure.font
    // What each column needs for this row alone, and the widths the rows agree on.
    readonly property real labelNeed: labelText.implicitWidth
    readonly property real valueNeed: figure.implicitWidth
    property real labelWidth: labelNeed
    property real valueWidth: valueNeed

    spacing: Look.space.xs
    baselineOffset: figure.y + figure.baselineOffset
    Text {
        id: labelText
        width: row.labelWidth
        anchors.baseline: figure.baseline
        text: row.label
        textFormat: Text.PlainText
        font.pixelSize: Look.type.caption.size
        font.weight: Look.type.medium
        color: Theme.textDimmer
    }
    Text {
        id: figure
        width: row.valueWidth
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: Look.type.caption.size
        font.weight: Look.type.strong
        color: row.tint
    }
}
