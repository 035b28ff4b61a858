import QtQuick
import QtQuick.Controls
import Dovrel.Look

// A row of a ThemedMenu: its symbol (`icon.source: SymbolSet.url(name)`) at the size of the words beside
// it, a compact height. A row that is one of a choice (`choice`) keeps a column of its own before its
// symbol for the check mark, shown while it is the one `chosen`, so that the check never takes the
// symbol's place. What is chosen is the caller's to say: a click only triggers the row.
MenuItem {
    id: item
    property bool choice: false
    property bool chosen: false
    checkable: item.choice
    checked: item.chosen
    // A click toggles a checkable row; the row shows what is chosen, not what was clicked.
    onToggled: item.checked = Qt.binding(() => item.chosen)
    font.pixelSize: Look.type.body.size
    icon.width: Look.symbol.small
    icon.height: Look.symbol.small
    topPadding: Look.space.xs
    bottomPadding: Look.space.xs
    leftPadding: Look.space.m
    rightPadding: Look.space.m
    spacing: Look.space.s
    implicitHeight: Math.max(Look.sizes.control, implicitContentHeight + topPadding + bottomPadding)
    indicator: Symbol {
        objectName: item.objectName.length > 0 ? item.objectName + "Check" : ""
        x: item.mirrored ? item.width - width - item.rightPadding : item.leftPadding
        y: item.topPadding + (item.availableHeight - height) / 2
        visible: item.choice && item.chosen
        name: "checkmark"
        size: Look.symbol.small
        color: item.palette.link
    }
}
