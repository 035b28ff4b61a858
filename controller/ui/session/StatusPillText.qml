import QtQuick
import Dovrel.Controller
import Dovrel.Look

// The session's link state at the bottom of the window: a dot for the state (SessionViewModel's
// pillDot: connecting, not connected, connected and reconnecting each told apart by colour and shape),
// the link's word (SessionViewModel's pillWord: "encrypted" only once the session is sealed), the round
// trip once the session stands (coloured by its band) and, expanded, the frame rate; the chevron points
// down while expanded.
Rectangle {
    id: pill
    property string word
    // A StatusDot's status.
    property int status: StatusDot.Off
    property bool connected: false
    property bool reconnecting: false
    property int latencyMs: 0
    property int fps: 0
    // The round trip's colour band (SessionViewModel's latencyBand: none, good, fair, poor).
    property int latencyBand: 0
    property bool expanded: false

    readonly property color latencyColor: [Theme.textDimmerDark, Theme.good, Theme.warn, Theme.bad][latencyBand]
    readonly property bool figures: pill.connected && !pill.reconnecting

    implicitWidth: row.implicitWidth + 2 * Look.space.l
    implicitHeight: Look.sizes.control
    radius: Look.radius.pill(height)
    color: Theme.material
    border.color: Theme.stroke
    border.width: Look.line.hair

    component Separator: Text {
        text: "·"
        textFormat: Text.PlainText
        font.pixelSize: Look.type.detail.size
        color: Theme.textDimmerDark
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Look.space.s

        StatusDot {
            id: dot
            objectName: "pillDot"
            anchors.verticalCenter: parent.verticalCenter
            status: pill.status
            overPicture: true
            // A lit dot glows in its own colour; a ring does not.
            Shadow {
                visible: !dot.hollow
                level: Look.elevation.low
                offsetY: 0
                corner: dot.width / 2
                color: Qt.alpha(dot.tone, 0.7)
            }
        }
        Text {
            objectName: "pillState"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.word
            textFormat: Text.PlainText
            font.family: Look.type.mono
            font.pixelSize: Look.type.detail.size
            font.weight: Look.type.medium
            color: Qt.rgba(1, 1, 1, 0.9)
        }
        Separator {
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.figures
        }
        Text {
            objectName: "pillLatency"
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.figures
            text: qsTr("%1 ms").arg(pill.latencyMs)
            textFormat: Text.PlainText
            font.family: Look.type.mono
            font.pixelSize: Look.type.detail.size
            font.weight: Look.type.medium
            color: pill.latencyColor
        }
        Separator {
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.figures && pill.expanded
        }
        Text {
            objectName: "pillFps"
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.figures && pill.expanded
            text: qsTr("%1 fps").arg(pill.fps)
            textFormat: Text.PlainText
            font.family: Look.type.mono
            font.pixelSize: Look.type.detail.size
            color: Theme.textDimDark
        }
        Symbol {
            objectName: "pillChevron"
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.up"
            size: Look.symbol.inline
            color: Theme.textDimmerDark
            rotation: pill.expanded ? 180 : 0
        }
    }
}
