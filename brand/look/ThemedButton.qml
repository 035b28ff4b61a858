import QtQuick
import QtQuick.Controls.Basic

// A push button of the shared look, always a capsule, in one of four roles: `Primary`, the screen's main
// action, filled with the accent green (grey while it cannot act, so that it never looks pressable when
// it does nothing); `Secondary`, any other action, on the card's ground inside a hairline; `Destructive`,
// an action that ends something for good, filled red and as strong as a main action (never for leaving,
// quitting or cancelling, which end nothing); `Quiet`, a lesser action beside the others, its words alone
// until the pointer rests on it. `leading` holds a symbol or a spinner before the words; `compact` is the
// smaller size of dense columns.
Button {
    id: button
    enum Role { Primary, Secondary, Destructive, Quiet }
    property int role: ThemedButton.Secondary
    // Over the remote picture the button keeps dark colours in either appearance.
    property bool overPicture: false
    property bool compact: false
    property list<Item> leading
    // A main or destructive action: filled while it can act.
    // The work it asked for is under way: it takes no input, yet keeps the look of one that acts, so
    // that a spinner in it never reads as a button that cannot be pressed.
    property bool running: false
    readonly property bool live: button.enabled || button.running
    readonly property bool strong: button.role === ThemedButton.Primary || button.role === ThemedButton.Destructive
    readonly property bool filled: button.strong && button.live
    // A button that cannot act looks one way whatever its role, so that two side by side never read as
    // one off and one on: the grey ground (none for a quiet one) without an edge, its words and symbol
    // in the dim ink, faded but legible. Over the picture, the dark controls' grey.
    readonly property color idleInk: button.overPicture ? Look.textDimDark : Look.textDim
    readonly property color idleGround: button.overPicture ? Look.card2Dark : Look.card2
    readonly property color ink: !button.live ? button.idleInk
                                 : button.role === ThemedButton.Primary ? Look.accentLabel
                                 : button.role === ThemedButton.Destructive ? Look.destructiveLabel
                                 : button.role === ThemedButton.Quiet ? (button.overPicture ? "white" : Look.accentInk)
                                 : button.overPicture ? "white" : Look.text

    font.pixelSize: button.compact ? Look.type.detail.size : Look.type.label.size
    font.weight: button.strong ? Look.type.strong : Look.type.medium
    leftPadding: button.compact ? Look.space.m : Look.space.l
    rightPadding: button.compact ? Look.space.m : Look.space.l
    topPadding: Look.space.xs
    bottomPadding: Look.space.xs
    spacing: Look.space.s

    // Without ids inside: the control builds its content item late.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            opacity: button.live ? 1 : 0.6
            // Lays out only what of `leading` is visible, so that a hidden symbol leaves no gap.
            Row {
                anchors.verticalCenter: parent.verticalCenter
                // Qt 6.4's qmllint takes a list bound to a list for a mismatch.
                children: button.leading // qmllint disable
            }
            Text {
                objectName: button.objectName.length > 0 ? button.objectName + "Label" : ""
                visible: text.length > 0
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: parent.children[0].width > 0 ? button.spacing : 0
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.ink
            }
        }
    }
    background: Rectangle {
        objectName: button.objectName.length > 0 ? button.objectName + "Fill" : ""
        implicitHeight: button.compact ? Look.sizes.controlCompact : Look.sizes.control
        implicitWidth: implicitHeight
        radius: Look.radius.pill(height)
        color: button.role === ThemedButton.Quiet ? (button.hovered && button.enabled ? button.idleGround : "transparent")
               : !button.live ? button.idleGround
               : button.role === ThemedButton.Primary ? Look.accent
               : button.role === ThemedButton.Destructive ? Look.destructive
               : button.overPicture ? Qt.rgba(0.08, 0.08, 0.1, 0.72) : Look.card2
        border.color: button.role === ThemedButton.Secondary && button.live
                      ? (button.overPicture ? Look.strokeDark : Look.stroke) : "transparent"
        border.width: Look.line.hair
        opacity: button.down ? 0.75 : button.hovered && button.role !== ThemedButton.Quiet ? 0.9 : 1
    }
}
