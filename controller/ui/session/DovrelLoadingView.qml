import QtQuick
import Dovrel.Controller
import Dovrel.Look

// The full-window overlay over a session being opened or refused: the wordmark as a gauge that fills
// letter by letter with `progress` while, as long as `sweeping` holds, a bright band sweeps across its
// letters; refused, the word at rest; the status line under it and, when there is one, the error or
// the warning. It decides nothing and takes no input. Its ground is the window's own backdrop, the
// deck's, so that opening a session from the deck changes only what stands on it.
Item {
    id: overlay
    property real progress: 0
    property string message: ""
    property string errorText: ""
    // The error says what is being worked around, not what went wrong: drawn as a warning.
    property bool warning: false
    // The session was refused: the word stays at rest, not full.
    property bool refused: false
    // The band sweeps while this holds: while the state it shows is new, not while it only waits.
    property bool sweeping: true

    ThemeBackground {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: Look.space.xl

        WordmarkGauge {
            id: gauge
            objectName: "loadingGauge"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 236 // fixed: the loading gauge's width
            height: width * 176 / 1500
            dark: Theme.dark
            progress: overlay.progress
            refused: overlay.refused
            // The band sweeps only while the overlay can be seen: hidden, it would still redraw the window.
            readonly property bool sweeping: Motion.shown && overlay.sweeping

            Behavior on progress {
                NumberAnimation {
                    duration: 550
                    easing.type: Easing.InOutQuad
                }
            }
            NumberAnimation on shimmer {
                objectName: "shimmerSweep"
                running: gauge.sweeping
                from: -0.45
                to: 1.08
                duration: 1800
                loops: Animation.Infinite
                // Stopped, the band waits out of sight, where the next sweep sets off from.
                onRunningChanged: {
                    if (!running)
                        gauge.shimmer = -0.45
                }
            }
        }

        Text {
            objectName: "loadingMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.message
            textFormat: Text.PlainText
            font.pixelSize: Look.type.headline.size
            font.weight: Look.type.medium
            color: Theme.textDim
        }

        ErrorLine {
            objectName: "loadingError"
            width: Math.min(implicitWidth, parent.width - 2 * Look.space.xxl, 560) // fixed: an error's measure under the word
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.errorText
            warning: overlay.warning
        }
    }
}
