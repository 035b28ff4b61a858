import QtQuick
import QtQuick.Controls.Basic

// A text field of the shared look: a darker (in the light appearance, a white) rounded ground inside an
// edge that shows where it is on any card, turning accent green while the field is being typed in, and
// the error's colour, drawn heavier, while `invalid` says an error shown beside it concerns this field.
TextField {
    id: well
    property bool mono: false
    property real corner: Look.radius.control
    property bool invalid: false
    // Whether the field reads as the one being typed in (the share code's two boxes light as a pair).
    property bool lit: well.activeFocus
    property color ground: Look.well
    property color restEdge: Look.edge
    property color litEdge: Qt.alpha(Look.accent, 0.7)
    property color invalidEdge: Look.error
    readonly property color edge: well.invalid ? well.invalidEdge : well.lit ? well.litEdge : well.restEdge
    color: Look.text
    placeholderTextColor: Look.textDimmer
    selectionColor: Look.accent
    selectedTextColor: Look.accentLabel
    font.family: well.mono ? Look.type.mono : font.family
    font.pixelSize: well.mono ? Look.type.detail.size : Look.type.body.size
    leftPadding: Look.space.m
    rightPadding: Look.space.m
    topPadding: Look.space.s
    bottomPadding: Look.space.s
    background: Rectangle {
        objectName: well.objectName.length > 0 ? well.objectName + "Edge" : ""
        implicitHeight: Look.sizes.control
        radius: well.corner
        color: well.ground
        border.color: well.edge
        border.width: well.invalid || well.lit ? Look.line.edge : Look.line.hair
    }
}
