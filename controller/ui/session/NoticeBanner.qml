import QtQuick
import QtQuick.Controls
import Dovrel.Controller
import Dovrel.Look

// The notice under the title bar, over the picture's top: why the session's computer does not take the
// session back, with a button that ends it; the secure-screen warning; a slow link; the window's own
// notice or the agent's last error. Its close button, or a tap, takes away those that may go.
Item {
    id: banner
    required property SessionNotices notices
    // The notice's button: the user gives up on the session.
    signal endPressed

    readonly property bool secure: notices.secureScreen
    readonly property bool away: notices.offersEnd
    implicitWidth: Math.min(560, parent ? parent.width - 32 : 560)
    implicitHeight: card.height
    visible: opacity > 0
    opacity: notices.shown ? 1 : 0
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.springMs
            easing.type: Theme.springEasing
        }
    }
    transform: Translate {
        y: banner.notices.shown ? 0 : -24
        Behavior on y {
            NumberAnimation {
                duration: Theme.springMs
                easing.type: Theme.springEasing
            }
        }
    }

    Rectangle {
        id: card
        objectName: "noticeBanner"
        // What the notice says sets its mark and the tint of its edge: news, a warning or an error.
        readonly property color tone: banner.notices.severity === "error" ? Theme.bad
                                    : banner.notices.severity === "warning" ? Theme.warn : Theme.accent
        width: parent.width
        height: noticeRow.implicitHeight + 20
        radius: 14
        color: Theme.material
        border.color: Qt.alpha(card.tone, 0.5)
        border.width: 1

        Shadow {
            blur: 12
            offsetY: 4
            corner: card.radius
        }

        // Under the words and the buttons, so that the buttons take their own clicks.
        MouseArea {
            anchors.fill: parent
            enabled: banner.notices.dismissable
            onClicked: banner.notices.dismiss()
        }
        Row {
            id: noticeRow
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 10
            Item {
                id: noticeGlyph
                width: 16
                height: 16
                Symbol {
                    objectName: "noticeSymbol"
                    visible: banner.notices.severity !== "error" || banner.away
                    name: banner.away ? "app.slash" : banner.secure ? "lock.shield.fill"
                        : banner.notices.severity === "warning" ? "exclamationmark.triangle.fill" : "info.circle"
                    size: 16
                    color: card.tone
                }
                ErrorMark {
                    objectName: "noticeErrorMark"
                    visible: banner.notices.severity === "error" && !banner.away
                    size: 16
                    color: Theme.bad
                }
            }
            Column {
                width: parent.width - noticeGlyph.width - 10 - (close.visible ? close.width + 10 : 0)
                spacing: 8
                Text {
                    objectName: "noticeText"
                    width: parent.width
                    text: banner.notices.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.1
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: "white"
                }
                ThemedButton {
                    objectName: "noticeEnd"
                    visible: banner.away
                    anchors.right: parent.right
                    overPicture: true
                    font.pixelSize: 12
                    topPadding: 6
                    bottomPadding: 6
                    text: qsTr("End session")
                    onClicked: banner.endPressed()
                }
            }
            // Closes what it says; absent where the notice stays while its cause does.
            AbstractButton {
                id: close
                objectName: "noticeClose"
                visible: banner.notices.dismissable
                // The keyboard stays with the picture, whose keys go to the other computer.
                focusPolicy: Qt.NoFocus
                width: 18
                height: 18
                Accessible.name: qsTr("Close")
                onClicked: banner.notices.dismiss()
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, close.pressed ? 0.22 : close.hovered ? 0.14 : 0)
                }
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 11
                        color: Theme.textDimDark
                    }
                }
            }
        }
    }
}
