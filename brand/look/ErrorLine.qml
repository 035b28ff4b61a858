import QtQuick

// An error, said the one way both programs say it: the error's mark and its words in the error's ink
// on a ground of its own, so that it reads alike on every surface. Shown only while it has words;
// the field it concerns marks itself (WellField's `invalid`). `dark` is the appearance it is drawn in:
// the window's, unless it stands on a ground that keeps one look in both (the sign-in sheet's green).
// `warning` says instead what is being worked around and asks nothing: the warning's triangle and amber
// edge, its words in the page's own ink, as every other warning is drawn.
Rectangle {
    id: line
    property string text
    property bool dark: Look.dark
    property bool warning: false
    readonly property real inset: Look.space.m
    readonly property LookPalette tones: line.dark === Look.dark ? Look : ownTones
    readonly property LookPalette ownTones: LookPalette {
        dark: line.dark
    }

    visible: line.text.length > 0
    implicitWidth: words.x + words.implicitWidth + line.inset
    implicitHeight: Math.max(words.implicitHeight, mark.height) + 2 * Look.space.s
    radius: Look.radius.control
    color: line.warning ? Qt.alpha(line.tones.warn, line.dark ? 0.1 : 0.14) : line.tones.errorGround
    border.color: line.warning ? Qt.alpha(line.tones.warn, 0.6) : Qt.alpha(line.tones.error, 0.5)
    border.width: Look.line.hair

    ErrorMark {
        id: mark
        name: line.warning ? "exclamationmark.triangle" : "exclamationmark.circle"
        color: line.warning ? line.tones.warnMark : line.tones.error
        x: line.inset
        y: words.y + Math.max(0, (words.firstLineHeight - height) / 2)
    }
    Text {
        id: words
        objectName: line.objectName.length > 0 ? line.objectName + "Text" : ""
        readonly property real firstLineHeight: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
        x: mark.x + mark.width + Look.space.s
        y: Look.space.s
        width: line.width - x - line.inset
        wrapMode: Text.Wrap
        text: line.text
        textFormat: Text.PlainText
        font.pixelSize: Look.type.detail.size
        font.weight: Look.type.medium
        color: line.warning ? line.tones.text : line.tones.errorInk
    }
}
