import QtQuick
import Dovrel.Look

// Words to copy by hand (a code, an address): monospaced, plain, selectable, in the theme's selection
// colours.
TextEdit {
    required property Theme theme
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    selectionColor: theme.accent
    selectedTextColor: theme.accentLabel
    color: theme.text
    font.family: Look.type.mono
}
