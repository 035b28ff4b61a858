import QtQuick

// The boxes a symbol is drawn in. Its outline fills the box's middle 20/24, so a `small` symbol beside
// body words has the height of their capitals.
QtObject {
    // Inside small print or a small control: a chevron, a tip's close mark.
    readonly property int inline: 12
    // Beside words of the body, label and detail roles; in buttons, menus, rows.
    readonly property int small: 16
    // Beside a headline; on round buttons and tiles.
    readonly property int medium: 20
    // On its own: a card's prompt, a tile's main mark.
    readonly property int large: 24
    // An empty screen's one picture.
    readonly property int hero: 48
}
