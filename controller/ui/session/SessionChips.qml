pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Dovrel.Controller
import Dovrel.Look

// The session window's top row: the pointer-mode menu, the machine's name, the writing assistant, the
// audio, help, full screen and exit buttons; those that act on a session (all but the name, help and
// exit) only once one stood. In its own band above the picture it stays; over the
// picture (full screen), at rest (the controls dimmed) it leaves: a faint ghost of it would only blur
// the remote screen's own menu bar and clock, and clicks there reach the remote machine; the next move
// of the pointer brings it back.
Item {
    id: chips
    required property SessionViewModel session
    required property QuibPanelModel assistant
    signal exitPressed

    readonly property SessionHud hud: session.hud
    // Where the assistant's chip is, in the row's coordinates: its panel opens under it.
    readonly property real assistantCentreX: row.x + rightControls.x + assistantChip.x + assistantChip.width / 2
    readonly property real assistantBottom: row.y + rightControls.y + assistantChip.y + assistantChip.height
    implicitHeight: row.implicitHeight + Look.space.m
    opacity: hud.topRowShown ? 1 : 0
    visible: opacity > 0
    enabled: hud.topRowShown
    Behavior on opacity {
        NumberAnimation {
            duration: Theme.springMs
            easing.type: Theme.springEasing
        }
    }

    Item {
        id: row
        anchors.fill: parent
        anchors.topMargin: Look.space.m
        anchors.leftMargin: Look.space.l
        anchors.rightMargin: Look.space.l
        implicitHeight: Look.sizes.control

        // The pointer mode: its symbol and title on an accent-tinted capsule, the three modes in its menu.
        Rectangle {
            id: modeChip
            objectName: "pointerModeChip"
            visible: chips.session.stood
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: modeRow.implicitWidth + 2 * Look.space.m
            height: Look.sizes.control
            radius: Look.radius.pill(height)
            // Frosted glass under an accent tint, so the title reads over any picture.
            color: Theme.material
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.8)
            border.width: Look.line.hair

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
            }

            Row {
                id: modeRow
                anchors.centerIn: parent
                spacing: Look.space.xs
                Symbol {
                    objectName: "pointerModeSymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    name: chips.session.interaction.modeSymbol
                    size: Look.symbol.small
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chips.session.interaction.modeTitle
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Look.type.label.size
                    font.weight: Look.type.strong
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: modeMenu.popup(modeChip, 0, modeChip.height + Look.space.xs)
            }
            // Each mode with its own symbol; the current one checked in the column before it.
            ThemedMenu {
                id: modeMenu
                objectName: "pointerModeMenu"
                overPicture: true
                Repeater {
                    model: chips.session.interaction.modes
                    ThemedMenuItem {
                        required property string modelData
                        objectName: "mode-" + modelData
                        text: chips.session.interaction.titleOf(modelData) // own words
                        choice: true
                        chosen: chips.session.interaction.mode === modelData
                        icon.source: SymbolSet.url(chips.session.interaction.symbolOf(modelData))
                        icon.color: Theme.textDark
                        onTriggered: chips.session.interaction.mode = modelData
                    }
                }
            }
        }

        Row {
            id: rightControls
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Look.space.s

            // The machine's name; no action of its own: it is where the window is taken to move it. On the
            // band or the page itself, without the buttons' ground, so that it reads as the window's title
            // and not as a button that cannot be pressed; floating over the picture (full screen), on the
            // controls' ground, so that the remote screen under it never swallows it.
            Rectangle {
                id: nameChip
                readonly property bool overPicture: chips.session.stood && !chips.hud.banded
                objectName: "sessionNameChip"
                anchors.verticalCenter: parent.verticalCenter
                width: nameText.implicitWidth + 2 * (nameChip.overPicture ? Look.space.m : Look.space.s)
                height: Look.sizes.control
                radius: Look.radius.pill(height)
                color: nameChip.overPicture ? Theme.material : "transparent"
                TitleDragArea {
                    objectName: "sessionTitleArea"
                    anchors.fill: parent
                }
                Text {
                    id: nameText
                    objectName: "sessionName"
                    anchors.centerIn: parent
                    text: chips.session.deviceName
                    textFormat: Text.PlainText
                    font.pixelSize: Look.type.detail.size
                    font.weight: Look.type.medium
                    // On the band's black once a session stood; before, on the window's own page.
                    color: chips.session.stood ? Qt.rgba(1, 1, 1, 0.72) : Theme.textDim
                }
            }
            // The writing assistant: on the accent's tint, edged in it, while the panel is open; a press
            // toggles it.
            Item {
                id: assistantChip
                objectName: "assistantChip"
                readonly property bool open: chips.assistant.open
                visible: chips.session.stood
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Look.sizes.control
                implicitHeight: Look.sizes.control

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.material
                    border.color: assistantChip.open ? Qt.alpha(Theme.accent, 0.8) : Theme.strokeDark
                    border.width: Look.line.hair
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        visible: assistantChip.open
                        color: Qt.alpha(Theme.accent, 0.2)
                    }
                }
                QuibSpiral {
                    id: chipMark
                    anchors.centerIn: parent
                    width: Look.symbol.medium
                    height: Look.symbol.medium

                    pulse: 1 + 0.05 * chipBreath.level
                    Breath {
                        id: chipBreath
                        objectName: "chipMarkBreath"
                        running: assistantChip.open
                        duration: Theme.breatheMs
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (chips.assistant.open)
                            chips.assistant.hide()
                        else
                            chips.assistant.show()
                        chips.hud.interact()
                    }
                }
            }
            HudButton {
                objectName: "audioChip"
                visible: chips.session.stood
                symbol: chips.session.audioMuted ? "speaker.slash" : "speaker.wave.2"
                // Muted is sound switched off: the struck speaker in red on the glass, never the accent
                // fill that reads as something turned on.
                tint: chips.session.audioMuted ? Theme.bad : "white"
                onPressed: chips.session.toggleAudio()
            }
            HudButton {
                objectName: "helpChip"
                symbol: "questionmark"
                onPressed: {
                    chips.hud.showGuide = true
                    chips.hud.interact()
                }
            }
            HudButton {
                objectName: "fullScreenChip"
                visible: chips.session.stood
                symbol: "arrow.up.left.and.arrow.down.right"
                onPressed: {
                    WindowActions.toggleFullScreen(chips.Window.window)
                    chips.hud.interact()
                }
            }
            // Ending the session is not closing the window beside it: its own symbol, leaving, and its
            // word, on a capsule, so that it is never taken for the window's close button.
            Rectangle {
                objectName: "exitChip"
                anchors.verticalCenter: parent.verticalCenter
                width: exitRow.implicitWidth + 2 * Look.space.m
                height: Look.sizes.control
                radius: Look.radius.pill(height)
                color: Theme.material
                border.color: Theme.strokeDark
                border.width: Look.line.hair
                Accessible.role: Accessible.Button
                Accessible.name: exitText.text
                Row {
                    id: exitRow
                    anchors.centerIn: parent
                    spacing: Look.space.xs
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "rectangle.portrait.and.arrow.right"
                        size: Look.symbol.small
                        color: Theme.bad
                    }
                    Text {
                        id: exitText
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("End")
                        textFormat: Text.PlainText
                        font.pixelSize: Look.type.label.size
                        font.weight: Look.type.strong
                        color: "white"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chips.exitPressed()
                }
            }
            // The window's own buttons, apart from the session's.
            Item {
                width: Look.space.s
                height: 1
                visible: sessionWindowButtons.visible
            }
            WindowButtons {
                id: sessionWindowButtons
                objectName: "sessionWindowButtons"
                anchors.verticalCenter: parent.verticalCenter
                overPicture: true
            }
        }
    }
}
