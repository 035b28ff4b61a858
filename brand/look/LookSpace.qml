import QtQuick

// The space between and around things, on a 4 px grid: the steps every spacing, margin, padding and
// inset is taken from. `xxs` (2) only binds what belongs together (a title and its subtitle).
QtObject {
    readonly property int xxs: 2
    readonly property int xs: 4
    readonly property int s: 8
    readonly property int m: 12
    readonly property int l: 16
    readonly property int xl: 24
    readonly property int xxl: 32
}
