import QtQuick
import Qt5Compat.GraphicalEffects
import Dovrel.Look

// A soft shadow under a rounded rectangle the size of its parent: put it among the parent's children;
// it draws beneath the parent. Its softness, fall and depth are those of the elevation the shape is
// raised to (`level`, one of Look.elevation's). One shader pass with nothing drawn offscreen and nothing
// that moves, so it costs next to nothing; without a graphics card (Qt Quick's software renderer) there is
// none.
RectangularGlow {
    property LookShadow level: Look.elevation.raised
    // Whether it falls on a dark ground, where it is drawn deeper.
    property bool darkGround: Theme.dark
    // The shadow's softness: how far beyond the edge it fades out.
    property real blur: level.blur
    // How far down it falls.
    property real offsetY: level.offsetY
    // The corner radius of the rectangle it lies under.
    property real corner: 0

    z: -1
    x: 0
    y: offsetY
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    glowRadius: blur
    cornerRadius: corner + blur
    color: level.color(darkGround)
    spread: 0
    enabled: false
}
