import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Dovrel.Controller
import Dovrel.Look

// One saved machine as a flip card. The front: the thumbnail (offline, frost, demo desktop or the
// connect prompt, with the CPU sparkline of an awake machine), then kind, name, state and the small
// figures. A long press turns it over to the back's frost, rename and unpair tiles; a click opens a
// session (never for an offline machine); the context menu offers the back's actions on either face.
// Every text and rule comes from the deck's model (DeckMachines); this file only lays out.
Item {
    id: card
    required property int index
    required property string name
    required property var cpu
    required property string kindSymbol
    required property string stateWord
    required property string tone
    required property string lastSeenText
    required property int thumbnail
    required property string promptGlyph
    required property string promptText
    required property bool breathes
    required property bool showsStats
    required property bool showsSparkline
    required property string cpuText
    required property string ramText
    required property string batteryText
    required property string frostTitle
    required property string frostSymbol
    required property string frostMenuTitle
    required property string frostMenuSymbol
    required property bool pictureAsleep
    required property bool showsPrompt
    required property bool figuresLive
    property bool demo: false

    signal open
    signal frost
    signal rename
    signal unpair

    readonly property bool flipped: gesture.flipped
    readonly property bool hover: hoverHandler.hovered
    readonly property bool showingBack: turn.angle > 90
    // Set once the front has shown an awake machine; the status dot then pulses for good.
    property bool breathe: false

    height: Look.sizes.machineCardHeight
    scale: hover && !flipped ? 1.012 : 1
    Behavior on scale {
        NumberAnimation {
            duration: Theme.springMs
            easing.type: Theme.springEasing
        }
    }
    transform: Rotation {
        id: turn
        origin.x: card.width / 2
        origin.y: card.height / 2
        axis {
            x: 0
            y: 1
            z: 0
        }
        angle: card.flipped ? 180 : 0
        Behavior on angle {
            NumberAnimation {
                duration: Theme.springyMs
                easing.type: Easing.OutCubic
            }
        }
    }

    FlipGesture {
        id: gesture
        objectName: "flipGesture"
    }
    Timer {
        id: hold
        interval: gesture.holdMs
        onTriggered: gesture.held()
    }
    HoverHandler {
        id: hoverHandler
    }

    // The card's ground.
    Rectangle {
        anchors.fill: parent
        radius: Look.radius.sheet
        color: Theme.card
    }

    // Clicks, presses and the context menu anywhere no button takes them.
    MouseArea {
        objectName: "cardMouse"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: mouse => {
            if (mouse.button === Qt.RightButton) {
                menu.popup(mouse.x, mouse.y)
                return
            }
            gesture.press(mouse.x, mouse.y)
            hold.restart()
        }
        onPositionChanged: mouse => gesture.move(mouse.x, mouse.y)
        onReleased: mouse => {
            if (mouse.button !== Qt.LeftButton)
                return
            hold.stop()
            if (gesture.release())
                card.open()
        }
        onCanceled: {
            hold.stop()
            gesture.release()
        }
    }

    // The front face.
    Column {
        objectName: "front"
        anchors.fill: parent
        visible: !card.showingBack
        spacing: 0

        Item {
            id: thumb
            objectName: "thumbnail"
            width: parent.width
            height: Look.sizes.machineThumbnailHeight
            clip: true

            // A thumbnail with no picture (offline, or the connect prompt) is a well of the appearance's
            // own surface; a screen's navy only lies under a picture or its frost.
            readonly property bool empty: card.thumbnail === 0 || card.thumbnail === 3
            readonly property bool light: empty && !Theme.dark
            // Where the prompt's disc stands, its line under it, the two centred together; the frost's
            // eye stands on the same place, so that the discs of a row of cards line up.
            readonly property real promptTop: (height - promptDisc.height - promptLayer.spacing - promptText.implicitHeight) / 2

            // Every layer that reaches the top is cut to the card's corners.
            TopRounded {
                objectName: "thumbnailGround"
                anchors.fill: parent
                radius: Look.radius.sheet
                gradient: LinearGradient {
                    x1: 0
                    y1: 0
                    x2: thumb.width
                    y2: thumb.height
                    GradientStop {
                        position: 0
                        color: thumb.light ? Qt.rgba(0.915, 0.91, 0.9, 1) : Qt.rgba(0.10, 0.13, 0.20, 1)
                    }
                    GradientStop {
                        position: 1
                        color: thumb.light ? Qt.rgba(0.885, 0.88, 0.87, 1) : Qt.rgba(0.07, 0.09, 0.15, 1)
                    }
                }
            }

            // The frost: the picture, or soft light where there is none, behind frosted glass.
            FrostedThumbnail {
                objectName: "frostLayer"
                anchors.fill: parent
                visible: card.thumbnail === 1
                demo: card.demo
                corner: Look.radius.sheet
                discY: thumb.promptTop
            }

            // The demo desktop as a screen seen small: drawn at 2.2 times the thumbnail's size, then
            // scaled down, so its menu bar and dock keep a screen's proportions. A sleeping machine's is
            // what its screen last showed: soft and dimmed under the prompt.
            Item {
                objectName: "demoLayer"
                anchors.fill: parent
                visible: card.thumbnail === 2
                Loader {
                    active: card.thumbnail === 2 && !card.pictureAsleep
                    width: thumb.width * 2.2
                    height: thumb.height * 2.2
                    scale: 1 / 2.2
                    transformOrigin: Item.TopLeft
                    // Drawn whole at its own size, then shrunk smoothly as a picture is.
                    layer.enabled: active
                    layer.smooth: true
                    layer.mipmap: true
                    sourceComponent: DemoDesktop {
                        topCorner: Look.radius.sheet * 2.2
                        drawnSmall: true
                    }
                }
                Loader {
                    objectName: "asleepPicture"
                    anchors.fill: parent
                    active: card.thumbnail === 2 && card.pictureAsleep
                    sourceComponent: SleepingPicture {
                        corner: Look.radius.sheet
                    }
                }
            }

            // Where there is no picture, or over a sleeping one: the prompt's symbol on its disc and its
            // line (what a click does, or why it does nothing).
            Column {
                id: promptLayer
                objectName: "promptLayer"
                anchors.horizontalCenter: parent.horizontalCenter
                y: thumb.promptTop
                visible: card.showsPrompt
                spacing: Look.space.s
                Rectangle {
                    id: promptDisc
                    objectName: "promptDisc"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // A disc twice the symbol's box, as round as the frost's.
                    width: Look.symbol.large * 2
                    height: width
                    radius: width / 2
                    color: thumb.light ? Qt.rgba(1, 1, 1, 0.7) : Qt.rgba(1, 1, 1, 0.07)
                    border.width: Look.line.hair
                    border.color: thumb.light ? Theme.hair : Qt.rgba(1, 1, 1, 0.1)
                    Symbol {
                        anchors.centerIn: parent
                        size: Look.symbol.large
                        name: card.promptGlyph
                        color: thumb.light ? Theme.textDim : Qt.rgba(1, 1, 1, 0.7)
                    }
                }
                Text {
                    id: promptText
                    objectName: "promptText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.promptText
                    textFormat: Text.PlainText
                    font: Look.type.detail.font
                    color: thumb.light ? Theme.textDim : Qt.rgba(0.78, 0.8, 0.84, 1)
                }
            }

            // The CPU load along the foot, on a shade of its own where a picture lies under it, so that the
            // line is read on the card's dark and not across the picture.
            Rectangle {
                objectName: "sparklineShade"
                visible: card.showsSparkline && !thumb.empty
                anchors.bottom: parent.bottom
                width: parent.width
                height: sparkline.height + Look.space.l
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: Qt.rgba(0.05, 0.06, 0.1, 0)
                    }
                    GradientStop {
                        position: 0.45
                        color: Qt.rgba(0.05, 0.06, 0.1, 0.62)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(0.05, 0.06, 0.1, 0.8)
                    }
                }
            }
            Sparkline {
                id: sparkline
                objectName: "sparkline"
                visible: card.showsSparkline
                x: Look.space.xxs
                width: parent.width - 2 * Look.space.xxs
                height: 26 // fixed: the load's line along the thumbnail's foot
                anchors.bottom: parent.bottom
                opacity: 0.9
                values: card.cpu
                color: Theme.accent
            }
        }

        // Kind, name, liveness and the small figures.
        Item {
            width: parent.width
            height: card.height - thumb.height
            Row {
                id: info
                x: Look.space.l
                anchors.verticalCenter: parent.verticalCenter
                spacing: Look.space.m
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    size: Look.symbol.small
                    name: card.kindSymbol
                    color: Theme.textDim
                }
                Column {
                    id: nameColumn
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Look.space.xxs
                    Text {
                        id: nameText
                        objectName: "nameText"
                        width: Math.min(implicitWidth, card.width - info.x - nameColumn.x - stats.width - 2 * Look.space.l)
                        text: card.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Look.type.headline.font
                        color: Theme.text
                    }
                    Row {
                        id: statusRow
                        spacing: Look.space.xs + Look.space.xxs
                        StatusDot {
                            id: statusDot
                            objectName: "statusDot"
                            anchors.verticalCenter: parent.verticalCenter
                            // DOVRELÆ not running on a computer that is on: a failure's red, never the
                            // awake green; offline, the hollow ring of what is not there.
                            status: card.tone === "good" ? StatusDot.Good : card.tone === "warn" ? StatusDot.Warning
                                    : card.tone === "stopped" ? StatusDot.Bad : StatusDot.Off
                            // The dot itself stays whole, so that it reads on the card at every step; a
                            // halo of its colour swells and fades around it in two steps each way, and
                            // is gone at rest.
                            Rectangle {
                                objectName: "statusHalo"
                                anchors.centerIn: parent
                                width: parent.width + Look.space.s * dotBreath.level
                                height: width
                                radius: width / 2
                                color: "transparent"
                                border.width: Look.line.mark
                                border.color: statusDot.tone
                                opacity: 0.78 - 0.56 * dotBreath.level
                                visible: dotBreath.breathing && dotBreath.level > 0
                            }
                            Breath {
                                id: dotBreath
                                objectName: "statusBreath"
                                running: card.breathes && card.breathe
                                duration: Theme.breatheMs
                            }
                        }
                        Text {
                            id: stateText
                            objectName: "stateText"
                            text: card.stateWord
                            textFormat: Text.PlainText
                            font.pixelSize: Look.type.detail.size
                            font.weight: Look.type.medium
                            color: Theme.textDim
                        }
                        Text {
                            objectName: "lastSeenText"
                            visible: card.lastSeenText.length > 0
                            text: card.lastSeenText
                            textFormat: Text.PlainText
                            font: Look.type.detail.font
                            color: Theme.textDimmer
                        }
                    }
                }
            }
            // The small figures, right-aligned and set on the lines of the text beside them: two rows
            // stand on the baselines of the name and of the status row; three fill the same lines, from
            // the name's cap line down to the status row's descenders, at an even pitch. A sleeping
            // machine's are the last it reported: dim, not in the colours of a load now.
            Item {
                id: stats
                objectName: "miniStats"
                visible: card.showsStats
                anchors.right: parent.right
                anchors.rightMargin: Look.space.l
                width: cpuRow.width
                height: parent.height
                // The columns every row shares.
                readonly property real labelWidth: Math.max(cpuRow.labelNeed, ramRow.labelNeed,
                                                            batteryRow.visible ? batteryRow.labelNeed : 0)
                readonly property real valueWidth: Math.max(cpuRow.valueNeed, ramRow.valueNeed,
                                                            batteryRow.visible ? batteryRow.valueNeed : 0)

                readonly property real nameBaseline: info.y + nameColumn.y + nameText.y + nameText.baselineOffset
                readonly property real statusBaseline: info.y + nameColumn.y + statusRow.y + stateText.y
                                                       + stateText.baselineOffset
                readonly property real firstBaseline: nameBaseline - nameCaps.tightBoundingRect("H").height
                                                      + figureCaps.tightBoundingRect("H").height
                readonly property real pitch: Math.min(Look.space.m, (statusBaseline + statusLine.descent - firstBaseline) / 2)

                FontMetrics {
                    id: nameCaps
                    font: nameText.font
                }
                FontMetrics {
                    id: statusLine
                    font: stateText.font
                }
                FontMetrics {
                    id: figureCaps
                    font: cpuRow.figureFont
                }

                StatRow {
                    id: cpuRow
                    anchors.right: parent.right
                    labelWidth: stats.labelWidth
                    valueWidth: stats.valueWidth
                    y: (batteryRow.visible ? stats.firstBaseline : stats.nameBaseline) - baselineOffset
                    label: qsTr("cpu")
                    value: card.cpuText
                    tint: card.figuresLive ? Theme.accentInk : Theme.textDim
                }
                StatRow {
                    id: ramRow
                    anchors.right: parent.right
                    labelWidth: stats.labelWidth
                    valueWidth: stats.valueWidth
                    y: (batteryRow.visible ? cpuRow.y + cpuRow.baselineOffset + stats.pitch : stats.statusBaseline)
                       - baselineOffset
                    label: qsTr("ram")
                    value: card.ramText
                    tint: card.figuresLive ? Theme.accentInk : Theme.textDim
                }
                StatRow {
                    id: batteryRow
                    anchors.right: parent.right
                    labelWidth: stats.labelWidth
                    valueWidth: stats.valueWidth
                    y: ramRow.y + stats.pitch
                    visible: card.batteryText.length > 0
                    label: qsTr("bat")
                    value: card.batteryText
                    tint: card.figuresLive ? Theme.goodInk : Theme.textDim
                }
            }
        }
        Component.onCompleted: if (card.breathes) card.breathe = true
    }

    // The back face, turned so that it reads the right way round once the card is over: the name and
    // the close button along the top, the three actions side by side filling the rest, each as large as
    // the others, so that the face holds no empty band between its title and its actions.
    Item {
        objectName: "back"
        anchors.fill: parent
        visible: card.showingBack
        transform: Rotation {
            origin.x: card.width / 2
            origin.y: card.height / 2
            axis {
                x: 0
                y: 1
                z: 0
            }
            angle: 180
        }
        Item {
            id: backBar
            x: Look.space.l
            y: Look.space.l
            width: parent.width - 2 * Look.space.l
            height: Look.sizes.controlSmall
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - closeBack.width - Look.space.s
                text: card.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Look.type.headline.font
                color: Theme.text
            }
            AbstractButton {
                id: closeBack
                objectName: "closeBack"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Look.sizes.controlSmall
                height: Look.sizes.controlSmall
                onClicked: gesture.close()
                background: Rectangle {
                    radius: width / 2
                    color: closeBack.hovered ? Theme.card2 : "transparent"
                }
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        size: Look.symbol.inline
                        name: "xmark"
                        color: Theme.textDim
                    }
                }
            }
        }
        Row {
            id: backTiles
            x: Look.space.l
            anchors.top: backBar.bottom
            anchors.topMargin: Look.space.m
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Look.space.l
            width: parent.width - 2 * Look.space.l
            spacing: Look.space.m
            readonly property real tileWidth: (width - 2 * spacing) / 3
            ActionTile {
                objectName: "frostTile"
                width: backTiles.tileWidth
                height: backTiles.height
                title: card.frostTitle
                symbol: card.frostSymbol
                tint: Theme.accentInk
                onClicked: card.frost()
            }
            ActionTile {
                objectName: "renameTile"
                width: backTiles.tileWidth
                height: backTiles.height
                title: qsTr("Rename")
                symbol: "pencil"
                tint: Theme.textDim
                onClicked: card.rename()
            }
            ActionTile {
                objectName: "unpairTile"
                width: backTiles.tileWidth
                height: backTiles.height
                title: qsTr("Unpair")
                symbol: "trash"
                tint: Theme.badInk
                destructive: true
                onClicked: card.unpair()
            }
        }
    }

    // The border, accent while the pointer is over the card.
    Rectangle {
        anchors.fill: parent
        radius: Look.radius.sheet
        color: "transparent"
        border.width: Look.line.hair
        border.color: card.hover ? Qt.alpha(Theme.accent, 0.5) : Theme.stroke
        Behavior on border.color {
            ColorAnimation {
                duration: Theme.springMs
            }
        }
    }

    ThemedMenu {
        id: menu
        objectName: "cardMenu"
        ThemedMenuItem {
            text: card.frostMenuTitle // own words: "Frost thumbnail" or "Show thumbnail"
            icon.source: SymbolSet.url(card.frostMenuSymbol)
            onTriggered: card.frost()
        }
        ThemedMenuItem {
            text: qsTr("Rename…")
            icon.source: SymbolSet.url("pencil")
            onTriggered: card.rename()
        }
        MenuSeparator {}
        ThemedMenuItem {
            text: qsTr("Unpair…")
            icon.source: SymbolSet.url("trash")
            icon.color: Theme.badInk
            palette.windowText: Theme.badInk
            onTriggered: card.unpair()
        }
    }
}
