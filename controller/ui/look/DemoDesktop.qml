pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Dovrel.Controller
import Dovrel.Look

// The demo machines' screen: a made-up desktop (wallpaper, menu bar, a drawing program's window with a
// curve, a dock), drawn to any size and clipped to it. Takes no clicks. It pictures another system's
// screen, so it is drawn to that system's measures (below), not to the look's scales.
Item {
    id: desk
    clip: true

    // The radius of the top corners, where the desktop fills the top of a rounded card; 0 on a screen.
    property real topCorner: 0
    // Drawn into a layer that is then shrunk smoothly (a card's thumbnail): no layers of its own.
    property bool drawnSmall: false
    // The other system's measures: its menu bar, its window with the traffic lights, its dock.
    readonly property real barHeight: 26 // fixed: the pictured menu bar
    readonly property real barGap: 16 // fixed: the pictured menu bar
    readonly property real barType: 13 // fixed: the pictured menu bar
    readonly property real barGlyph: 13 // fixed: the pictured menu bar
    readonly property real windowCorner: 12 // fixed: the pictured window
    readonly property real titleBarHeight: 30 // fixed: the pictured window
    readonly property real titleType: 11 // fixed: the pictured window
    readonly property real lightSize: 11 // fixed: the pictured window's traffic lights
    readonly property real lightGap: 7 // fixed: the pictured window's traffic lights
    readonly property real lightInset: 10 // fixed: the pictured window's traffic lights
    readonly property real frameCorner: 8 // fixed: the pictured drawing
    readonly property real curveWidth: 3 // fixed: the pictured drawing
    readonly property real curveDot: 8 // fixed: the pictured drawing
    readonly property real dockMargin: 8 // fixed: the pictured dock
    readonly property real dockCorner: 20 // fixed: the pictured dock
    readonly property real dockGap: 12 // fixed: the pictured dock
    readonly property real tileSize: 40 // fixed: the pictured dock
    readonly property real tileCorner: 12 // fixed: the pictured dock
    readonly property real tileGlyph: 18 // fixed: the pictured dock
    // The menu bar's words keep clear of rounded corners.
    readonly property real barInset: Math.max(14, topCorner * 0.55) // fixed: the pictured menu bar
    readonly property color barText: Qt.rgba(1, 1, 1, 0.92)
    readonly property color material: Qt.rgba(0.08, 0.08, 0.12, 0.42)

    // The wallpaper: three colours from the top-left corner to the bottom-right one, and a soft glow.
    // Its top corners are rounded by `topCorner` where it fills a card's top.
    TopRounded {
        anchors.fill: parent
        radius: desk.topCorner
        smoothEdges: !desk.drawnSmall
        gradient: LinearGradient {
            x1: 0
            y1: 0
            x2: desk.width
            y2: desk.height
            GradientStop {
                position: 0
                color: Qt.rgba(0.10, 0.13, 0.28, 1)
            }
            GradientStop {
                position: 0.5
                color: Qt.rgba(0.30, 0.16, 0.42, 1)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(0.55, 0.24, 0.36, 1)
            }
        }
    }
    TopRounded {
        anchors.fill: parent
        radius: desk.topCorner
        smoothEdges: !desk.drawnSmall
        gradient: RadialGradient {
            centerX: desk.width * 0.7
            centerY: desk.height * 0.2
            centerRadius: desk.width * 0.7
            focalX: centerX
            focalY: centerY
            focalRadius: 4 // fixed: the wallpaper's glow
            GradientStop {
                position: 0
                color: Qt.rgba(1, 1, 1, 0.14)
            }
            GradientStop {
                position: 1
                color: Qt.rgba(1, 1, 1, 0)
            }
        }
    }

    // The application window with its shadow.
    Item {
        id: appWindow
        width: Math.min(desk.width * 0.62, Look.sizes.demoWindowWidth)
        height: Math.min(desk.height * 0.6, Look.sizes.demoWindowHeight)
        x: desk.width * 0.52 - width / 2
        y: desk.height * 0.47 - height / 2

        Shadow {
            blur: 28 // fixed: the pictured window's shadow
            offsetY: 14 // fixed: the pictured window's shadow
            corner: desk.windowCorner
            color: Qt.rgba(0, 0, 0, 0.45)
            z: 0
        }
        Rectangle {
            anchors.fill: parent
            radius: desk.windowCorner
            color: "white"
            clip: true
            Column {
                anchors.fill: parent
                Rectangle {
                    width: parent.width
                    height: desk.titleBarHeight
                    color: Qt.rgba(0.93, 0.93, 0.93, 1)
                    Row {
                        x: desk.lightInset
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: desk.lightGap
                        Repeater {
                            model: [Qt.rgba(1.0, 0.37, 0.34, 1), Qt.rgba(1.0, 0.74, 0.18, 1), Qt.rgba(0.16, 0.79, 0.25, 1)]
                            Rectangle {
                                required property color modelData
                                width: desk.lightSize
                                height: desk.lightSize
                                radius: desk.lightSize / 2
                                color: modelData
                            }
                        }
                    }
                    Text {
                        anchors.centerIn: parent
                        width: parent.width - 2 * (desk.lightInset + 3 * desk.lightSize + 3 * desk.lightGap)
                        horizontalAlignment: Text.AlignHCenter
                        text: "Untitled-1 - Vellumix"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: desk.titleType
                        font.weight: Look.type.medium
                        color: Qt.rgba(0, 0, 0, 0.55)
                    }
                }
                // The drawing area: a rounded frame and one curve ending in a dot.
                Item {
                    id: area
                    width: parent.width
                    height: parent.height - desk.titleBarHeight
                    readonly property real rx: width * 0.16
                    readonly property real ry: height * 0.16
                    readonly property real rw: width * 0.68
                    readonly property real rh: height * 0.68
                    Rectangle {
                        x: area.rx
                        y: area.ry
                        width: area.rw
                        height: area.rh
                        radius: desk.frameCorner
                        color: "transparent"
                        border.width: Look.line.hair
                        border.color: Qt.rgba(0, 0, 0, 0.12)
                    }
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            strokeColor: Qt.rgba(0.30, 0.42, 0.92, 1)
                            strokeWidth: desk.curveWidth
                            fillColor: "transparent"
                            startX: area.rx
                            startY: area.ry + area.rh
                            PathCubic {
                                control1X: area.rx + 0.3 * area.rw
                                control1Y: area.ry - 0.1 * area.rh
                                control2X: area.rx + 0.55 * area.rw
                                control2Y: area.ry + area.rh
                                x: area.rx + area.rw
                                y: area.ry + 0.2 * area.rh
                            }
                        }
                    }
                    Rectangle {
                        width: desk.curveDot
                        height: desk.curveDot
                        radius: desk.curveDot / 2
                        x: area.rx + area.rw - desk.curveDot / 2
                        y: area.ry + 0.2 * area.rh - desk.curveDot / 2
                        color: Qt.rgba(0.30, 0.42, 0.92, 1)
                    }
                }
            }
        }
    }

    // The menu bar.
    TopRounded {
        width: desk.width
        height: desk.barHeight
        radius: desk.topCorner
        smoothEdges: !desk.drawnSmall
        fill: desk.material
        // The menus give way to the status items where the screen is narrow.
        Item {
            x: desk.barInset
            width: Math.max(0, parent.width - 2 * desk.barInset - status.width - desk.barGap)
            height: parent.height
            clip: true
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: desk.barGap
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                size: desk.barGlyph
                name: "apple.logo"
                color: desk.barText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Vellumix"
                textFormat: Text.PlainText
                font.pixelSize: desk.barType
                font.weight: Look.type.strong
                color: desk.barText
            }
            Repeater {
                model: ["File", "Edit", "View", "Object", "Effects"]
                Text {
                    required property string modelData
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: desk.barType
                    color: desk.barText
                }
            }
        }
        }
        Row {
            id: status
            anchors.right: parent.right
            anchors.rightMargin: desk.barInset
            anchors.verticalCenter: parent.verticalCenter
            spacing: desk.barGap
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                size: desk.barGlyph
                name: "battery.75"
                color: desk.barText
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                size: desk.barGlyph
                name: "wifi"
                color: desk.barText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "9:41 AM"
                textFormat: Text.PlainText
                font.pixelSize: desk.barType
                font.weight: Look.type.medium
                color: desk.barText
            }
        }
    }

    // The dock.
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: desk.dockMargin
        width: dock.width + 2 * desk.dockMargin
        height: dock.height + 2 * desk.dockMargin
        radius: desk.dockCorner
        color: desk.material
        Row {
            id: dock
            anchors.centerIn: parent
            spacing: desk.dockGap
            Repeater {
                model: ["safari", "mail", "message", "folder", "music.note", "gearshape", "trash"]
                Rectangle {
                    required property string modelData
                    width: desk.tileSize
                    height: desk.tileSize
                    radius: desk.tileCorner
                    gradient: Gradient {
                        GradientStop {
                            position: 0
                            color: Qt.rgba(1, 1, 1, 0.9)
                        }
                        GradientStop {
                            position: 1
                            color: Qt.rgba(1, 1, 1, 0.6)
                        }
                    }
                    Symbol {
                        anchors.centerIn: parent
                        size: desk.tileGlyph
                        name: parent.modelData
                        color: Qt.rgba(0, 0, 0, 0.6)
                    }
                }
            }
        }
    }
}
