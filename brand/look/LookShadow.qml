import QtQuick

// One level of elevation: how soft the shadow under a raised shape is, how far it falls, and how dark it
// is on a dark and on a light ground.
QtObject {
    required property real blur
    required property real offsetY
    required property real darkAlpha
    required property real lightAlpha

    function color(dark: bool): color {
        return Qt.rgba(0, 0, 0, dark ? darkAlpha : lightAlpha)
    }
}
