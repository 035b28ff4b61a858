import QtQuick

// The type scale, named by role: six sizes, three weights. A role's words given emphasis keep its size
// and take `strong` (a row's title in the body size); monospaced words (codes, commands) take `mono`.
QtObject {
    // The big codes people read off a screen.
    readonly property LookTypeRole display: LookTypeRole { size: 28; weight: Font.DemiBold }
    // A screen's, sheet's or alert's title.
    readonly property LookTypeRole title: LookTypeRole { size: 20; weight: Font.DemiBold }
    // A section's, card's or panel's heading.
    readonly property LookTypeRole headline: LookTypeRole { size: 15; weight: Font.DemiBold }
    // The words of rows and paragraphs.
    readonly property LookTypeRole body: LookTypeRole { size: 13 }
    // The words of controls: buttons, fields, menus, chips.
    readonly property LookTypeRole label: LookTypeRole { size: 13; weight: Font.Medium }
    // The explanations under rows, a compact control's words, figures beside a label.
    readonly property LookTypeRole detail: LookTypeRole { size: 12 }
    // The small print: captions under tiles, footnotes, the smallest words anywhere.
    readonly property LookTypeRole caption: LookTypeRole { size: 11 }

    readonly property int regular: Font.Normal
    readonly property int medium: Font.Medium
    readonly property int strong: Font.DemiBold
    readonly property string mono: "monospace"
}
