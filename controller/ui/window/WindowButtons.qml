pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Dovrel.Controller
import Dovrel.Look

// The window's own buttons, in the trailing corner of its title area: minimise, maximise (restore once
// maximised) and close, together on one capsule as tall as the title area's other controls, each
// lighter under the pointer and darker while pressed, and reachable with Tab (Space or Return presses
// it). The capsule is the same on every screen: in the page's colours over the deck and the pairing
// screen, on the controls' frosted dark over the remote picture. In full screen there is no title
// area: they go.
Item {
    id: buttons
    // Over the remote picture: the session's frosted dark in either appearance.
    property bool overPicture: false
    readonly property var window: Window.window
    readonly property bool maximized: WindowActions.maximized(window)

    visible: WindowActions.titled(window)
    implicitWidth: row.implicitWidth + 2 * Look.space.xs
    implicitHeight: row.implicitHeight + 2 * Look.space.xs

    component TitleButton: AbstractButton {
        id: button
        required property string symbol
        required property bool overPicture
        focusPolicy: Qt.TabFocus
        // Inside their capsule, which is then as tall as the row's other controls.
        implicitWidth: Theme.titleControl - 2 * Look.space.xs
        implicitHeight: implicitWidth
        Accessible.role: Accessible.Button
        Accessible.name: button.text
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()
        // Over the page the tip stands under its button. Over the picture there is no room for one: under
        // the band it would cover the remote's own clock, beside the button the session's other controls,
        // which carry no tips either; the three symbols are the desktop's own.
        ThemedToolTip {
            visible: button.hovered && !button.pressed && !button.overPicture
            text: button.text
            x: (button.width - width) / 2
            y: button.height + Look.space.s
        }
        background: Rectangle {
            radius: width / 2
            color: {
                const level = button.pressed ? 2 : button.hovered ? 1 : 0
                if (button.overPicture || Theme.dark)
                    return Qt.rgba(1, 1, 1, [0, 0.14, 0.22][level])
                return Qt.rgba(0, 0, 0, [0, 0.07, 0.13][level])
            }
            border.color: Theme.accent
            border.width: button.visualFocus ? Look.line.edge : 0
        }
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                size: Look.symbol.small
                name: button.symbol
                color: button.overPicture ? "white" : Theme.text
            }
        }
    }

    // Behind the buttons: one capsule holding the three.
    Rectangle {
        objectName: "windowButtonsCapsule"
        anchors.fill: parent
        radius: height / 2
        color: buttons.overPicture ? Theme.material : Theme.card
        border.color: buttons.overPicture ? Theme.strokeDark : Theme.stroke
        border.width: Look.line.hair
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Look.space.xs
        TitleButton {
            objectName: "windowMinimize"
            symbol: "window.minimize"
            overPicture: buttons.overPicture
            text: qsTr("Minimize")
            onClicked: buttons.window.showMinimized()
        }
        TitleButton {
            objectName: "windowMaximize"
            symbol: buttons.maximized ? "window.restore" : "window.maximize"
            overPicture: buttons.overPicture
            text: buttons.maximized ? qsTr("Restore") : qsTr("Maximize")
            onClicked: WindowActions.toggleMaximized(buttons.window)
        }
        TitleButton {
            objectName: "windowClose"
            symbol: "window.close"
            overPicture: buttons.overPicture
            text: qsTr("Close")
            onClicked: buttons.window.close()
        }
    }
}
