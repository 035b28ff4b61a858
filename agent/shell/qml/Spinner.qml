import QtQuick
import QtQuick.Shapes
import Dovrel.Look

// Work under way: three quarters of a ring turning, in `color`, as large as the symbol it stands in for.
Item {
    id: spinner
    property color color: "black"
    readonly property real line: Math.max(Look.line.mark, width / 9)

    implicitWidth: Look.symbol.small
    implicitHeight: Look.symbol.small

    Shape {
        anchors.fill: parent
        antialiasing: true
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.line
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2
                centerY: spinner.height / 2
                radiusX: (spinner.width - spinner.line) / 2
                radiusY: (spinner.height - spinner.line) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            running: spinner.visible && spinner.opacity > 0
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
