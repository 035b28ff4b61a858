import QtQuick
import QtQuick.Controls
import Dovrel.Controller
import Dovrel.Look

// A menu in the theme's colours: the raised ground with a hairline and rounded corners, its words in
// the text colour, the row under the pointer on a tint. `overPicture` keeps it dark in either
// appearance, as the controls over the remote screen are.
Menu {
    id: menu
    property bool overPicture: false
    readonly property bool darkGround: overPicture || Theme.dark

    padding: Look.space.xs
    palette.window: menu.darkGround ? Theme.raisedDark : Theme.raised
    palette.windowText: menu.darkGround ? Theme.textDark : Theme.text
    palette.light: menu.darkGround ? Qt.rgba(1, 1, 1, 0.09) : Qt.rgba(0, 0, 0, 0.06)
    palette.midlight: menu.darkGround ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.1)
    palette.mid: menu.darkGround ? Theme.strokeDark : Theme.stroke
    palette.dark: menu.darkGround ? Theme.strokeDark : Theme.stroke
    // The check of a chosen row (ThemedMenuItem), in the green that reads on the menu's ground.
    palette.link: menu.darkGround ? Theme.accent : Theme.accentInk
    background: Rectangle {
        implicitWidth: Look.sizes.menuMinimum
        implicitHeight: Look.sizes.control
        radius: Look.radius.control
        color: menu.palette.window
        border.color: menu.palette.dark
        border.width: Look.line.hair
        // Raised off the page like the dialogs and the display picker.
        Shadow {
            level: Look.elevation.raised
            darkGround: menu.darkGround
            corner: Look.radius.control
        }
    }
}
