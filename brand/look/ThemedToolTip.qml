import QtQuick
import QtQuick.Controls.Basic

// A tip of the shared look: the raised ground with a hairline and a shadow, its words wrapping at `wrapWidth` so
// that a long tip reads as a short paragraph instead of one line across the window. Over the remote
// picture and the controls that stay dark there (`overPicture`) it keeps dark colours in either appearance,
// so that it never shows as a white block on a dark bar.
ToolTip {
    id: tip
    property real wrapWidth: Look.sizes.tipMeasure
    property bool overPicture: false
    readonly property bool darkGround: tip.overPicture || Look.dark
    delay: 600
    topPadding: Look.space.s
    bottomPadding: Look.space.s
    leftPadding: Look.space.m
    rightPadding: Look.space.m
    contentWidth: Math.min(contentItem.implicitWidth, tip.wrapWidth)
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Look.type.detail.size
        color: tip.darkGround ? Look.textDark : Look.text
    }
    // Raised off the page as the menus and alerts are: their corner, and a faint fall of shadow under
    // it (drawn, not blurred, so that it shows on every renderer), whether it holds a word or a paragraph.
    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: Look.space.xxs
            anchors.bottomMargin: -Look.elevation.raised.offsetY
            radius: Look.radius.control
            color: Look.elevation.low.color(tip.darkGround)
        }
        Rectangle {
            anchors.fill: parent
            radius: Look.radius.control
            color: tip.darkGround ? Look.raisedDark : Look.raised
            border.color: tip.darkGround ? Look.strokeDark : Look.stroke
            border.width: Look.line.hair
        }
    }
}
