import QtQuick

// One condition of unattended access as its ReadinessRow says it: its mark, title and detail, "Open" for
// its settings panel, and its commands to copy.
ConditionRow {
    id: view
    required property var row
    strongTitle: true
    symbol: row.symbol
    tone: row.tone
    title: row.title
    detail: row.detail
    actionText: row.actionText
    commands: row.commands
    onAction: row.open()
}
