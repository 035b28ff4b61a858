pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Dovrel.Controller
import Dovrel.Look

// The writing-assistant panel that opens under its chip in the session window. Everything it decides
// lives in `model` (QuibPanelModel); this file lays it out. The panel is always dark, in either
// appearance, so it takes the theme's dark values. What Quib may send comes first, under the header:
// the switch that allows it decides whether anything below can work.
Rectangle {
    id: panel
    required property QuibPanelModel model

    readonly property color card2: Theme.card2Dark
    readonly property color stroke: Theme.strokeDark
    readonly property color textDim: Theme.textDimDark
    readonly property color textDimmer: Theme.textDimmerDark
    // The ground of the prompt and the draft: sunk into the panel.
    readonly property color well: Qt.rgba(0, 0, 0, 0.25)

    // Where, across its top edge, the chip that opened it stands: a small point of the panel reaches up
    // to it.
    property real pointerX: width - Look.space.xl

    width: Look.sizes.assistantWidth
    implicitHeight: content.implicitHeight + 2 * Look.space.l
    radius: Look.radius.sheet
    // Opaque, the session controls' own dark: no line of the picture crosses its words.
    color: Theme.panel
    border.color: stroke
    border.width: Look.line.hair

    Shadow {
        level: Look.elevation.floating
        darkGround: true
        corner: panel.radius
    }
    // The point towards the chip: a square turned on its corner, half of it above the edge.
    Rectangle {
        objectName: "quibPointer"
        width: Look.space.m
        height: width
        rotation: 45
        x: Math.max(panel.radius, Math.min(panel.width - panel.radius, panel.pointerX)) - width / 2
        y: -width / 2
        color: panel.color
        border.color: panel.stroke
        border.width: Look.line.hair
    }
    // Covers the point's lower half, so that only the part above the edge shows its border.
    Rectangle {
        x: Look.line.hair
        y: Look.line.hair
        width: parent.width - 2 * Look.line.hair
        height: Look.space.l
        radius: panel.radius
        color: panel.color
    }
    // Clicks on the panel's ground stay on it.
    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Look.space.l
        spacing: Look.space.m

        RowLayout {
            spacing: Look.space.s
            Layout.fillWidth: true

            QuibSpiral {
                id: mark
                objectName: "quibMark"
                Layout.preferredWidth: Look.symbol.medium
                Layout.preferredHeight: Look.symbol.medium
                Layout.alignment: Qt.AlignTop

                pulse: 1 + 0.05 * markBreath.level
                Breath {
                    id: markBreath
                    objectName: "quibMarkBreath"
                    duration: Theme.breatheMs
                }
            }
            Text {
                objectName: "quibNote"
                Layout.fillWidth: true
                text: panel.model.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: Look.type.body.size
                font.weight: Look.type.strong
                // A reason ("allow that below", "sign in") is read whole, over as many lines as it needs.
                wrapMode: Text.Wrap
            }
            Spinner {
                objectName: "quibBusy"
                color: Theme.accent
                visible: panel.model.busy
                Layout.preferredWidth: Look.symbol.small
                Layout.preferredHeight: Look.symbol.small
            }
            AbstractButton {
                id: close
                objectName: "quibClose"
                Layout.preferredWidth: Look.sizes.controlSmall
                Layout.preferredHeight: Look.sizes.controlSmall
                Layout.alignment: Qt.AlignTop
                // Level with the header's first line, its round ground reaching past it.
                Layout.topMargin: (Look.symbol.medium - Look.sizes.controlSmall) / 2
                Layout.rightMargin: -Look.space.xs
                Accessible.name: qsTr("Close")
                onClicked: panel.model.closeRequested()
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, close.pressed ? 0.22 : close.hovered ? 0.14 : 0)
                }
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        size: Look.symbol.inline
                        name: "xmark"
                        color: panel.textDim
                    }
                }
            }
        }

        // What is sent where, and the switch that allows it: its own words beside it, the whole of it
        // under them.
        RowLayout {
            objectName: "quibConsentRow"
            spacing: Look.space.m
            Layout.fillWidth: true
            ColumnLayout {
                spacing: Look.space.xxs
                Layout.fillWidth: true
                Text {
                    objectName: "quibConsentLabel"
                    Layout.fillWidth: true
                    text: panel.model.consentLabel
                    textFormat: Text.PlainText
                    color: "white"
                    font: Look.type.label.font
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: panel.model.consentText
                    textFormat: Text.PlainText
                    color: panel.textDim
                    font: Look.type.caption.font
                    wrapMode: Text.Wrap
                }
            }
            ThemedSwitch {
                objectName: "quibConsent"
                Layout.alignment: Qt.AlignTop
                overPicture: true
                checked: panel.model.cloudConsent
                onToggled: panel.model.cloudConsent = checked
                Accessible.name: panel.model.consentLabel
            }
        }

        // The day's generations are used up: how Quib comes back, instead of the working area.
        ColumnLayout {
            objectName: "quibSignIn"
            visible: panel.model.showSignInNotice
            spacing: Look.space.s
            Layout.fillWidth: true
            Text {
                objectName: "quibNoticeLead"
                visible: text.length > 0
                Layout.fillWidth: true
                text: panel.model.noticeLead
                textFormat: Text.PlainText
                color: panel.textDim
                font: Look.type.detail.font
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "quibNoticeText"
                Layout.fillWidth: true
                text: panel.model.signInNotice
                textFormat: Text.PlainText
                color: panel.textDim
                font: Look.type.detail.font
                wrapMode: Text.Wrap
            }
            ThemedButton {
                objectName: "quibSignInButton"
                visible: panel.model.signInOffered
                Layout.topMargin: Look.space.xs
                role: ThemedButton.Primary
                overPicture: true
                compact: true
                text: qsTr("Sign in")
                onClicked: panel.model.signIn()
            }
        }

        RowLayout {
            visible: !panel.model.showSignInNotice
            spacing: Look.space.s
            Layout.fillWidth: true

            WellField {
                objectName: "quibPrompt"
                Layout.fillWidth: true
                text: panel.model.prompt
                onTextEdited: panel.model.prompt = text
                onAccepted: panel.model.generate()
                placeholderText: qsTr("Tell Quib what to do - \"reply politely\", \"fix grammar\", \"in Hindi\"\u2026")
                // The panel's dark in either appearance.
                color: "white"
                placeholderTextColor: panel.textDimmer
                selectedTextColor: Theme.accentLabel
                ground: panel.well
                restEdge: panel.stroke
            }
            ThemedButton {
                objectName: "quibGenerate"
                role: ThemedButton.Primary
                overPicture: true
                text: qsTr("Generate")
                enabled: panel.model.generateEnabled
                onClicked: panel.model.generate()
            }
        }

        ScrollView {
            visible: !panel.model.showSignInNotice
            Layout.fillWidth: true
            Layout.preferredHeight: Look.sizes.assistantDraftHeight
            ScrollBar.vertical: ThemedScrollBar {
                overPicture: true
            }
            background: Rectangle {
                radius: Look.radius.control
                color: panel.well
                border.color: panel.stroke
                border.width: Look.line.hair
            }
            TextArea {
                objectName: "quibDraft"
                text: panel.model.draft
                textFormat: TextEdit.PlainText
                onTextChanged: if (text !== panel.model.draft) panel.model.draft = text
                color: "white"
                selectionColor: Theme.accent
                selectedTextColor: Theme.accentLabel
                font: Look.type.body.font
                leftPadding: Look.space.m
                rightPadding: Look.space.m
                topPadding: Look.space.s
                bottomPadding: Look.space.s
                wrapMode: TextEdit.Wrap
                background: null
            }
        }

        // The five actions, one width each, their symbols level across the row; a label of two lines
        // hangs below its symbol as one of one line does.
        RowLayout {
            id: actionRow
            visible: !panel.model.showSignInNotice
            spacing: Look.space.s
            Layout.fillWidth: true
            // As tall as the tile with the most lines of words.
            readonly property real tileHeight: {
                let lines = 1
                for (const action of panel.model.actions)
                    lines = Math.max(lines, action.label.split("\n").length)
                return Look.space.s + Look.symbol.small + Look.space.xs + lines * tileWords.height + Look.space.s
            }
            FontMetrics {
                id: tileWords
                font.pixelSize: Look.type.caption.size
                font.weight: Look.type.medium
            }
            Repeater {
                id: tiles
                model: panel.model.actions
                delegate: Button {
                    id: tile
                    required property var modelData
                    objectName: "quib" + tile.modelData.name.charAt(0).toUpperCase() + tile.modelData.name.slice(1)
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1 // the five alike, whatever their words
                    Layout.preferredHeight: actionRow.tileHeight
                    enabled: panel.model.actionsEnabled
                    padding: 0
                    onClicked: panel.model.run(tile.modelData.name)
                    Accessible.name: tile.modelData.label
                    background: Rectangle {
                        radius: Look.radius.control
                        color: tile.down ? Qt.rgba(1, 1, 1, 0.16) : tile.hovered ? Qt.rgba(1, 1, 1, 0.12) : panel.card2
                    }
                    contentItem: Item {
                        // Held back while a request is under way: every action waits for it.
                        opacity: tile.enabled ? 1 : 0.4
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: Look.space.s
                            size: Look.symbol.small
                            name: tile.modelData.symbol
                            color: "white"
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: Look.space.s + Look.symbol.small + Look.space.xs
                            text: tile.modelData.label
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            color: "white"
                            font: tileWords.font
                        }
                    }
                }
            }
        }

        Text {
            objectName: "quibStatus"
            visible: panel.model.status.length > 0
            Layout.fillWidth: true
            text: panel.model.status
            textFormat: Text.PlainText
            color: panel.textDim
            font: Look.type.caption.font
            wrapMode: Text.Wrap
        }
    }
}
