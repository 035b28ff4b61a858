import QtQuick

// The widths of lines: every edge is a hairline, an edge that says something (focus, a choice, an error)
// is drawn heavier, and a drawn mark (a sparkline, a ring) takes its own. Symbols carry their own stroke,
// 2 on their 24 grid, scaled with the symbol.
QtObject {
    readonly property real hair: 1
    readonly property real mark: 1.5
    readonly property real edge: 2
}
