import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Dovrel.Controller
import Dovrel.Look

// What a sleeping machine's screen last showed (the demo desktop): softened and dimmed, as a screen
// gone dark, so that it never reads as live. Softer than the frost, which hides what it covers; the
// prompt stands over it. Without a graphics card (no blur) the dimming alone tells it.
Item {
    id: sleeping
    // The card's corner radius; the picture is cut to the card's top corners.
    property real corner: Look.radius.sheet

    readonly property bool blurs: GraphicsInfo.api !== GraphicsInfo.Software

    // The picture as the card draws it: at 2.2 times the thumbnail's size, then scaled down (the blur
    // smooths it; a layer of its own would not be drawn inside the hidden source).
    Item {
        id: under
        anchors.fill: parent
        visible: !sleeping.blurs
        DemoDesktop {
            width: under.width * 2.2
            height: under.height * 2.2
            scale: 1 / 2.2
            transformOrigin: Item.TopLeft
            topCorner: sleeping.corner * 2.2
            drawnSmall: true
        }
    }
    Effects.FastBlur {
        id: blurred
        anchors.fill: parent
        visible: false
        source: under
        radius: 28 // fixed: soft enough to read as no longer live, not so soft that the screen is lost
        cached: true
    }
    TopRounded {
        id: shape
        anchors.fill: parent
        visible: false
        radius: sleeping.corner
        fill: "white"
    }
    Effects.OpacityMask {
        objectName: "sleepingBlur"
        anchors.fill: parent
        visible: sleeping.blurs
        source: blurred
        maskSource: shape
        cached: true
    }
    // The screen gone dark, in either appearance.
    TopRounded {
        objectName: "sleepingVeil"
        anchors.fill: parent
        radius: sleeping.corner
        fill: Qt.rgba(0.03, 0.04, 0.08, 0.66)
    }
}
