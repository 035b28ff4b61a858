import QtQuick
import Dovrel.Look

// A compact button of the shared look with a symbol before its title, which a spinner takes the place
// of while the work the button asked for runs (`busy`); `tip` shows while the pointer rests on it (none
// when empty), wrapping within the window.
ThemedButton {
    id: button
    required property Theme theme
    property string symbol
    property string tip
    property bool busy: false
    // A button that only asks before something is undone for good: as heavy as the buttons beside it, its
    // symbol in the red, so that the red fill is kept for the answer that does it.
    property bool undoes: false
    // The symbol of a secondary button in the accent, which marks it as one to press; while it cannot act,
    // in the words' dim ink like every button that cannot act.
    readonly property color markColor: !button.live || button.role !== ThemedButton.Secondary ? button.ink
                                       : button.undoes ? Look.badMark
                                       : button.theme.accentInk
    compact: true
    running: button.busy
    leading: [
        Symbol {
            visible: !button.busy
            name: button.symbol
            color: button.markColor
            size: Look.symbol.small
        },
        Spinner {
            objectName: button.objectName + "Busy"
            visible: button.busy
            color: button.markColor
        }
    ]
    ThemedToolTip {
        wrapWidth: Look.sizes.agentWindowWidth - 2 * Look.space.xl
        visible: button.hovered && button.tip.length > 0
        text: button.tip
    }
}
