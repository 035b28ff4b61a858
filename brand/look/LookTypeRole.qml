import QtQuick

// One role of the type scale: its size in pixels and its weight, and the two as a font (of the
// application's family) for a Text that takes the role whole: `font: Look.type.body.font`.
QtObject {
    required property int size
    property int weight: Font.Normal
    readonly property font font: Qt.font({ pixelSize: size, weight: weight })
}
