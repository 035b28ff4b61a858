import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look
import DovrelAgent

// The agent's window: one scrolling column of the window's fixed size on the controller's backdrop —
// the header and the status, the session while one runs, then pairing, account, sharing and access,
// screen and input, wake and unattended access each on a card of its own, and Quit. The header, the
// status and the cards keep one edge.
Pane {
    id: root
    required property var vm
    // Laid out at its full height instead of scrolling (for pictures of the whole column).
    property bool unrolled: false
    readonly property Theme theme: Theme { dark: root.vm.dark }
    readonly property var app: vm.app

    width: Look.sizes.agentWindowWidth
    height: unrolled ? column.implicitHeight + 2 * column.y : Look.sizes.agentWindowHeight
    padding: 0
    font: Look.type.body.font
    background: Rectangle {
        gradient: Gradient {
            GradientStop {
                position: 0
                color: root.theme.bgTop
            }
            GradientStop {
                position: 1
                color: root.theme.bgBottom
            }
        }
    }

    ScrollView {
        id: scroll
        objectName: "scroll"
        anchors.fill: parent
        contentWidth: Look.sizes.agentWindowWidth
        // As much room below the column as above it lets the last row (Quit) scroll fully into view.
        contentHeight: column.implicitHeight + 2 * column.y
        ScrollBar.vertical: ThemedScrollBar {
            parent: scroll
            x: scroll.width - width
            height: scroll.height
            policy: root.unrolled ? ScrollBar.AlwaysOff : size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: column
            x: Look.space.m
            y: Look.space.l
            width: Look.sizes.agentWindowWidth - 2 * column.x
            spacing: Look.space.m

            RowLayout {
                spacing: Look.space.s
                StarMark {
                    objectName: "star"
                    color: root.theme.accent
                    Layout.preferredWidth: 22 // fixed: the header's star
                    Layout.preferredHeight: 22 // fixed: the header's star
                }
                // The product's drawn name, as the controller shows it.
                Wordmark {
                    objectName: "wordmark"
                    dark: root.vm.dark
                    Layout.preferredHeight: 22 // fixed: the header's wordmark
                    Layout.preferredWidth: implicitWidth
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "DOVRELÆ"
                }
                Item { Layout.fillWidth: true }
            }

            RowLayout {
                spacing: Look.space.s
                Layout.fillWidth: true
                StatusDot {
                    objectName: "statusDot"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: Math.max(0, (statusText.firstLine - height) / 2)
                    size: 9 // fixed: the status row's dot
                    status: root.theme.dotStatus(root.vm.statusTone)
                }
                Label {
                    id: statusText
                    readonly property real firstLine: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
                    objectName: "statusText"
                    Layout.fillWidth: true
                    // The longer states ("Connected - your device is controlling this computer") take
                    // a second line rather than losing their end.
                    wrapMode: Text.WordWrap
                    text: root.app.statusText
                    textFormat: Text.PlainText
                    color: root.theme.textDim
                    font.pixelSize: Look.type.body.size
                }
            }

            // While a session runs it comes first: who holds it, its video, and Disconnect.
            SessionSection {
                objectName: "sessionCard"
                visible: root.vm.sessionFirst
                vm: root.vm
                theme: root.theme
            }
            PairingBlock { vm: root.vm; theme: root.theme }
            AccountSection { vm: root.vm; theme: root.theme }
            SharingSection { objectName: "sharing"; vm: root.vm; theme: root.theme }
            DeviceRows { objectName: "deviceRows"; vm: root.vm; theme: root.theme }
            WakeSection { objectName: "wake"; vm: root.vm; theme: root.theme }
            UnattendedSection { checker: root.vm.readiness; vm: root.vm; theme: root.theme }

            // Leaving the program ends nothing for good: an ordinary button, across the column.
            ThemedButton {
                objectName: "quit"
                Layout.fillWidth: true
                Layout.topMargin: Look.space.xs
                text: qsTr("Quit DOVRELÆ")
                onClicked: root.vm.quit()
            }
        }
    }
}
