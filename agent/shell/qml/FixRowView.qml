import QtQuick

// A capability of this computer as its FixRow says it: whether it works, and while it does not, why,
// the command that fixes it, and the button that opens the desktop's panel where it has one.
ConditionRow {
    id: view
    required property var row
    // The title, where the view-model words it by the row's state.
    property string label: row.title
    symbol: row.symbol
    tone: row.tone
    title: view.label
    detail: row.hint
    actionText: row.actionText
    commands: row.commands
    onAction: row.openPanel()
}
