import QtQuick

// The corners: a capsule's is half its height (`pill`), and every other rounded shape takes one of four.
QtObject {
    // Inside another rounded shape: a menu's or list's row under the pointer, a small button's ground, a tag.
    readonly property int small: 6
    // Controls and what stands among them: fields, drop-downs, tiles, tips, error lines, command boxes.
    readonly property int control: 10
    // A card that groups controls (a section of the agent's window).
    readonly property int card: 14
    // What holds a screen's content: sheets, alerts, panels, and the deck's large machine cards.
    readonly property int sheet: 22

    function pill(height: real): real {
        return height / 2
    }
}
