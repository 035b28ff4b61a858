pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Dovrel.Controller
import Dovrel.Look

// The deck: the header (mark, wordmark, appearance, "encrypted", account, Pair), then the saved
// machines as flip cards closed by the add tile, or the empty state inviting to pair; the usage footer
// along the foot. Opening, renaming, unpairing and the account are the root's; the deck only asks.
Item {
    id: deckScreen
    required property AppearanceModel appearance
    required property DeckViewModel deck

    Column {
        anchors.fill: parent
        spacing: 0

        // The header, which is the window's title area: a drag on it moves the window, its trailing
        // corner holds the window's buttons.
        Item {
            id: header
            width: parent.width
            height: Look.space.xl + headerRow.height + Look.space.s
            TitleDragArea {
                anchors.fill: parent
            }
            Row {
                id: headerRow
                x: Look.space.xl
                y: Look.space.xl
                width: parent.width - 2 * Look.space.xl
                height: Theme.titleControl
                spacing: Look.space.m

                DovrelMark {
                    objectName: "deckMark"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28 // fixed: the product's mark in the deck's header
                    height: width
                }
                DovrelWordmark {
                    objectName: "deckWordmark"
                    anchors.verticalCenter: parent.verticalCenter
                    height: 24 // fixed: the product's name in the deck's header
                }
                Item {
                    width: Math.max(0, headerRow.width - x - headerRow.spacing - trailing.width)
                    height: 1
                }
                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Look.space.m

                    // The appearance toggle: the moon in light, the sun otherwise.
                    AbstractButton {
                        id: appearanceToggle
                        objectName: "appearanceToggle"
                        readonly property bool light: deckScreen.appearance.preference === "light"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.titleControl
                        height: Theme.titleControl
                        onClicked: deckScreen.appearance.toggle()
                        ThemedToolTip {
                            objectName: "appearanceTip"
                            // Shown while the pointer rests on the toggle; a click changes its words
                            // with the appearance.
                            visible: appearanceToggle.hovered
                            text: appearanceToggle.light ? qsTr("Switch to dark") : qsTr("Switch to light")
                        }
                        // No ring at rest, where it would read as the keyboard's focus: the accent's ring
                        // comes with the pointer, and a stronger one with the keyboard's focus.
                        background: Rectangle {
                            objectName: "appearanceToggleRing"
                            radius: height / 2
                            color: appearanceToggle.down ? Theme.card2 : Theme.card
                            border.color: appearanceToggle.visualFocus ? Theme.accent
                                                                       : Qt.alpha(Theme.accent, appearanceToggle.hovered ? 0.5 : 0)
                            border.width: appearanceToggle.visualFocus ? Look.line.edge : Look.line.hair
                        }
                        contentItem: Item {
                            Symbol {
                                anchors.centerIn: parent
                                size: Look.symbol.small
                                name: appearanceToggle.light ? "moon" : "sun.max"
                                color: Theme.accentInk
                            }
                        }
                    }

                    // The encryption badge: a state, not an action. Tinted with the green of its lock and
                    // drawn without an edge, it takes no press and answers the pointer only with what it
                    // states.
                    Rectangle {
                        id: encryptedBadge
                        objectName: "encryptedBadge"
                        visible: deckScreen.deck.encrypted
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeRow.width + 2 * Look.space.m
                        height: Theme.titleControl
                        radius: height / 2
                        color: Qt.alpha(Theme.good, Theme.dark ? 0.1 : 0.13)
                        HoverHandler {
                            id: badgeHover
                        }
                        ThemedToolTip {
                            objectName: "encryptedTip"
                            visible: badgeHover.hovered
                            text: deckScreen.deck.encryptionNote // own words
                        }
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: Look.space.xs + Look.space.xxs
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                size: Look.symbol.inline
                                name: "lock"
                                color: Theme.goodInk
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("encrypted")
                                textFormat: Text.PlainText
                                font.pixelSize: Look.type.detail.size
                                font.weight: Look.type.medium
                                color: Theme.textDim
                            }
                        }
                    }

                    // The account chip.
                    AbstractButton {
                        id: accountChip
                        objectName: "accountChip"
                        readonly property bool signedIn: deckScreen.deck.accountName.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        height: Theme.titleControl
                        leftPadding: Look.space.m
                        rightPadding: Look.space.m
                        onClicked: deckScreen.deck.account()
                        ThemedToolTip {
                            visible: accountChip.hovered
                            text: accountChip.signedIn ? qsTr("Signed in - click to sign out")
                                                       : qsTr("Sign in to keep your machines in a private space on the relay")
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: Qt.alpha(Theme.accent, 0.16)
                            border.color: Theme.accent
                            border.width: Look.line.hair
                        }
                        contentItem: Row {
                            spacing: Look.space.s
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                size: Look.symbol.small
                                name: accountChip.signedIn ? "person.crop.circle" : "person.crop.circle.badge.questionmark"
                                color: Theme.text
                            }
                            Text {
                                objectName: "accountChipText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: accountChip.signedIn ? deckScreen.deck.accountName : qsTr("Sign in")
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font: Look.type.label.font
                                color: Theme.text
                            }
                        }
                    }

                    // The Pair button: the screen's main action, unless the empty deck's own button is.
                    ThemedButton {
                        id: pairButton
                        objectName: "pairButton"
                        anchors.verticalCenter: parent.verticalCenter
                        role: deckScreen.deck.pairProminent ? ThemedButton.Primary : ThemedButton.Secondary
                        text: qsTr("Pair")
                        leading: [
                            Symbol {
                                name: "plus"
                                size: Look.symbol.small
                                color: pairButton.ink
                            }
                        ]
                        onClicked: deckScreen.deck.pair()
                    }

                    // Set apart from the deck's own controls.
                    Item {
                        width: Look.space.xs
                        height: 1
                        visible: windowButtons.visible
                    }
                    WindowButtons {
                        id: windowButtons
                        objectName: "deckWindowButtons"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        // The cards and the add tile; the empty state instead when nothing is saved.
        Item {
            width: parent.width
            height: parent.height - header.height - footer.height

            Flickable {
                id: grid
                objectName: "deckGrid"
                anchors.fill: parent
                visible: deckScreen.deck.count > 0
                clip: true
                contentWidth: width
                contentHeight: cells.height + 2 * Look.space.xl
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ThemedScrollBar {}

                // As many columns of the least width as fit, a gutter apart, sharing the width.
                readonly property real gutter: Look.space.l
                readonly property real inner: width - 2 * Look.space.xl
                readonly property int columns: Math.max(1, Math.floor((inner + gutter) / (Look.sizes.deckColumnMinimum + gutter)))
                readonly property real cellWidth: (inner - gutter * (columns - 1)) / columns

                Grid {
                    id: cells
                    x: Look.space.xl
                    y: Look.space.xl
                    columns: grid.columns
                    columnSpacing: grid.gutter
                    rowSpacing: grid.gutter

                    Repeater {
                        objectName: "cards"
                        model: deckScreen.deck.machines
                        delegate: MachineCard {
                            width: grid.cellWidth
                            demo: deckScreen.deck.demo
                            onOpen: deckScreen.deck.open(index)
                            onFrost: deckScreen.deck.toggleFrost(index)
                            onRename: deckScreen.deck.rename(index)
                            onUnpair: deckScreen.deck.unpair(index)
                        }
                    }

                    // The add tile, always last, as tall as a card so that a row's edges line up.
                    AbstractButton {
                        objectName: "addTile"
                        width: grid.cellWidth
                        height: Look.sizes.machineCardHeight
                        onClicked: deckScreen.deck.pair()
                        background: DashedTile {}
                        contentItem: Item {
                            Column {
                                anchors.centerIn: parent
                                spacing: Look.space.s
                                Symbol {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    size: Look.symbol.large
                                    name: "plus"
                                    color: Theme.textDim
                                }
                                Text {
                                    text: qsTr("Pair another machine")
                                    textFormat: Text.PlainText
                                    font: Look.type.label.font
                                    color: Theme.textDim
                                }
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: deckScreen.deck.count === 0
                spacing: Look.space.m

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: Look.symbol.hero
                    name: "display.2"
                    color: Theme.textDimmer
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("No machines yet")
                    textFormat: Text.PlainText
                    font: Look.type.title.font
                    color: Theme.text
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(380, implicitWidth) // fixed: the empty deck's invitation is kept to a short measure
                    text: qsTr("Open DOVRELÆ on the computer you want to reach, then press Pair a machine and paste its pairing link — or type the address and six-digit code its window shows.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: Look.type.body.font
                    color: Theme.textDim
                }
                Item {
                    width: 1
                    height: Look.space.xs
                }
                ThemedButton {
                    objectName: "emptyPairButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    role: ThemedButton.Primary
                    text: qsTr("Pair a machine")
                    onClicked: deckScreen.deck.pair()
                }
            }
        }

        UsageFooter {
            id: footer
            objectName: "usageFooter"
            width: parent.width
            tokensText: deckScreen.deck.tokensText
        }
    }
}
