import QtQuick
import QtQuick.Controls.Basic

// An on/off switch that reads the right way round: on is the accent green with the knob at the right,
// off a dim track with the knob at the left. Over the remote picture (and the panels that stay dark)
// the off track keeps its dark colours in either appearance.
Switch {
    id: control
    property bool overPicture: false
    readonly property bool darkGround: control.overPicture || Look.dark
    padding: 0
    spacing: 0
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    indicator: Rectangle {
        implicitWidth: Look.sizes.controlSmall + Look.space.l
        implicitHeight: Look.sizes.controlSmall
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: Look.radius.pill(height)
        color: control.checked ? Look.accent : control.darkGround ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)
        border.color: control.checked ? "transparent" : control.darkGround ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(0, 0, 0, 0.16)
        border.width: Look.line.hair
        opacity: control.enabled ? 1 : 0.5
        Behavior on color {
            ColorAnimation {
                duration: Look.springMs
            }
        }
        Rectangle {
            width: parent.height - 2 * Look.space.xxs
            height: width
            radius: Look.radius.pill(height)
            y: Look.space.xxs
            x: control.checked ? parent.width - width - Look.space.xxs : Look.space.xxs
            color: "white"
            border.color: Qt.rgba(0, 0, 0, control.darkGround ? 0 : 0.12)
            border.width: Look.line.hair
            Behavior on x {
                NumberAnimation {
                    duration: Look.springMs
                    easing.type: Look.springEasing
                }
            }
        }
    }
    contentItem: null
}
