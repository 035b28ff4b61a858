import QtQuick

// The few heights a shape is raised to off the window, each with its shadow, from the chips over the
// picture to the sheets that cover a screen. Only the graphics card draws the blurred shadows; the
// software renderer draws none, so nothing may depend on them to be seen.
QtObject {
    // Chips and pills lying on the picture.
    readonly property LookShadow low: LookShadow { blur: 4; offsetY: 1; darkAlpha: 0.3; lightAlpha: 0.12 }
    // Menus, tips and notices.
    readonly property LookShadow raised: LookShadow { blur: 12; offsetY: 4; darkAlpha: 0.4; lightAlpha: 0.18 }
    // Alerts, panels and pickers that float over a screen.
    readonly property LookShadow floating: LookShadow { blur: 24; offsetY: 8; darkAlpha: 0.45; lightAlpha: 0.2 }
    // Sheets and the windows drawn inside the window.
    readonly property LookShadow modal: LookShadow { blur: 32; offsetY: 12; darkAlpha: 0.5; lightAlpha: 0.24 }
}
