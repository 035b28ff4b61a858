import QtQuick
import QtQuick.Controls
import Dovrel.Controller
import Dovrel.Look

// The notice under the session's top row (in its band, or in full screen over the picture): why the session's computer does not take the
// session back, with a button that ends it; the secure-screen warning; a slow link; the window's own
// notice or the agent's last error. Its close button, or a tap, takes away those that may go.
Item {
    id: banner
    required property SessionNotices notices
    // The notice's button: the user gives up on the session.
    signal endPressed

    readonly property bool away: notices.offersEnd
    readonly property real widest: 560 // fixed: a notice's widest, so that its lines stay short to read
    implicitWidth: Math.min(banner.widest, parent ? parent.width - 2 * Look.space.l : banner.widest)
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
        y: banner.notices.shown ? 0 : -Look.space.xl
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
        height: noticeRow.implicitHeight + 2 * Look.space.s
        radius: Look.radius.card
        color: Theme.material
        border.color: Qt.alpha(card.tone, 0.5)
        border.width: Look.line.hair

        Shadow {
            level: Look.elevation.raised
            darkGround: true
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
            x: Look.space.m
            y: Look.space.s
            width: parent.width - 2 * Look.space.m
            spacing: Look.space.s
            Symbol {
                id: noticeGlyph
                objectName: "noticeSymbol"
                name: banner.notices.symbol
                size: Look.symbol.small
                color: card.tone
            }
            Column {
                width: parent.width - noticeGlyph.width - parent.spacing
                       - (closeBox.visible ? closeBox.width + parent.spacing : 0)
                spacing: Look.space.s
                Text {
                    objectName: "noticeText"
                    width: parent.width
                    text: banner.notices.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.1
                    font.pixelSize: Look.type.detail.size
                    font.weight: Look.type.medium
                    color: "white"
                }
                ThemedButton {
                    objectName: "noticeEnd"
                    visible: banner.away
                    anchors.right: parent.right
                    overPicture: true
                    compact: true
                    text: qsTr("End session")
                    onClicked: banner.endPressed()
                }
            }
            // Closes what it says; absent where the notice stays while its cause does. Level with the
            // first line, its round ground reaching past the line.
            Item {
                id: closeBox
                visible: banner.notices.dismissable
                width: Look.symbol.small
                height: Look.symbol.small
                AbstractButton {
                    id: close
                    objectName: "noticeClose"
                    anchors.centerIn: parent
                    // The keyboard stays with the picture, whose keys go to the other computer.
                    focusPolicy: Qt.NoFocus
                    width: Look.sizes.controlSmall
                    height: Look.sizes.controlSmall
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
                            size: Look.symbol.inline
                            color: Theme.textDimDark
                        }
                    }
                }
            }
        }
    }
}
