import QtQuick
import Dovrel.Look

// The agent window's palette: the shared look, light or dark as the window is, and with it the shared
// controls' `Look`; and the colours of the tones its view-models give marks, badges and dots.
LookPalette {
    id: theme

    readonly property Binding lookFollows: Binding {
        target: Look
        property: "dark"
        value: theme.dark
    }

    // A mark beside words (a row's symbol).
    function markColor(tone: string): color {
        return tone === "good" ? theme.goodInk : tone === "warning" ? theme.warnMark : theme.textDim
    }
    // Words drawn in a tone (a badge).
    function inkColor(tone: string): color {
        return tone === "good" ? theme.goodInk : tone === "warning" ? theme.warnInk : theme.textDim
    }
    // A status dot.
    function dotStatus(tone: string): int {
        return tone === "good" ? StatusDot.Good
             : tone === "warning" ? StatusDot.Warning
             : tone === "pending" ? StatusDot.Pending : StatusDot.Off
    }
}
