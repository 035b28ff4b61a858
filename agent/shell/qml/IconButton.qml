import QtQuick
import Dovrel.Look

// A compact button of the shared look with a symbol before its title, which a spinner takes the place
// of while the work the button asked for runs (`busy`); `tip` shows while the pointer rests on it (none
// when empty).
ThemedButton {
    id: button
    required property Theme theme
    property string symbol
    property string tip
    property bool busy: false
    compact: true
    leading: [
        Symbol {
            visible: !button.busy
            name: button.symbol
            color: button.role === ThemedButton.Secondary ? button.theme.accentInk : button.ink
            size: 13
        },
        Spinner {
            objectName: button.objectName + "Busy"
            visible: button.busy
            width: 13
            height: 13
            color: button.role === ThemedButton.Secondary ? button.theme.accentInk : button.ink
        }
    ]
    ThemedToolTip {
        wrapWidth: 240
        visible: button.hovered && button.tip.length > 0
        text: button.tip
    }
}
