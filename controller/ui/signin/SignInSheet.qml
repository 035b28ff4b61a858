import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Dovrel.Controller
import Dovrel.Look

// The sign-in sheet on the brand's green: create an account or sign in. The root opens and closes it;
// the sheet itself only reports through its model (done, or "Not now").
Popup {
    id: sheet
    required property SignInViewModel model

    // The sheet stands between every screen's title area (its controls and the room above and below
    // them) and the window's foot (the deck's usage line), centred there as it is when creating an
    // account; the other mode and an error change only its foot, so that nothing under the pointer
    // moves. Where what the sheet holds at its tallest (creating an account, with a one-line error) does
    // not fit at full size, the mark is drawn smaller (the same in every state) and the rows close up;
    // what still does not fit scrolls, under a scroll bar that stays on the screen.
    readonly property real topEdge: Look.sizes.control + Look.space.xl + Look.space.s + Look.space.m
    readonly property real footEdge: Look.sizes.control + Look.space.s
    readonly property real room: parent ? parent.height - sheet.topEdge - sheet.footEdge : Look.sizes.signInHeight
    // The mark's height at full size and where the window is short.
    readonly property real markFull: 134 // fixed: the product mark's frame on the sheet, 128 × 134
    readonly property real markSmall: Look.symbol.hero
    readonly property real rowsFull: Look.space.l
    readonly property real rowsCompact: Look.space.s
    readonly property real footFull: Look.space.xl
    readonly property real footCompact: Look.space.l
    // The mark with the room around it, and the rows' spacing under it.
    function markRoom(compact: bool): real {
        return compact ? Look.space.l + sheet.markSmall + Look.space.xs + sheet.rowsCompact
                       : Look.space.xl + sheet.markFull + Look.space.xs + sheet.rowsFull
    }
    // An error of one line, which the sheet keeps room for when creating an account.
    readonly property real errorReserve: Math.max(errorMetrics.height, Look.symbol.small) + 2 * Look.space.s
    // The rows' own heights at the sheet's tallest; none of them changes with `compact`.
    readonly property real rowsTallest: modeSwitch.implicitHeight + 3 * accountField.implicitHeight
                                        + 2 * codeFields.spacing + sheet.errorReserve + action.implicitHeight
                                        + skip.implicitHeight + privacy.implicitHeight
    readonly property bool compact: sheet.room < sheet.markRoom(false) + sheet.rowsTallest + 5 * sheet.rowsFull
                                                 + sheet.footFull
    readonly property real foot: sheet.compact ? sheet.footCompact : sheet.footFull
    // What the sheet holds when creating an account, with a one-line error: where it is centred from.
    readonly property real createHeight: sheet.markRoom(sheet.compact) + body.implicitHeight + sheet.foot
                                         + (sheet.model.creating ? 0 : codeField.height + codeFields.spacing)
                                         + (errorLine.visible ? sheet.errorReserve - errorLine.height
                                                              : sheet.errorReserve + body.spacing)

    x: parent ? Math.round((parent.width - width) / 2) : 0
    // Never past the foot: a longer error than the one line reserved lifts the sheet instead.
    y: Math.round(Math.min(sheet.topEdge + Math.max(0, (sheet.room - sheet.createHeight) / 2),
                           sheet.topEdge + sheet.room - sheet.height))
    width: Look.sizes.signInWidth
    height: Math.min(sheet.room, sheet.markRoom(sheet.compact) + body.implicitHeight + sheet.foot)
    modal: true
    Overlay.modal: Rectangle {
        color: Theme.scrim
    }
    padding: 0
    // The root closes the sheet; Escape asks for that as "Not now" does.
    closePolicy: Popup.NoAutoClose
    onOpened: sheet.model.begin()

    TextMetrics {
        id: errorMetrics
        font.pixelSize: Look.type.detail.size
        font.weight: Look.type.medium
        text: "Ag"
    }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.visible
        onActivated: sheet.model.skip()
    }

    background: Rectangle {
        radius: Look.radius.sheet
        Shadow {
            level: Look.elevation.modal
            corner: Look.radius.sheet
        }
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Theme.brandTop
            }
            GradientStop {
                position: 1
                color: Theme.brandBottom
            }
        }
    }

    // The shared field in the sheet's colours: white words on a veil of white.
    component SheetField: WellField {
        color: "white"
        placeholderTextColor: Qt.rgba(1, 1, 1, 0.85)
        selectionColor: Qt.rgba(1, 1, 1, 0.35)
        selectedTextColor: "white"
        ground: Qt.rgba(1, 1, 1, 0.1)
        restEdge: Qt.rgba(1, 1, 1, 0.28)
        litEdge: Qt.rgba(1, 1, 1, 0.6)
        invalidEdge: Theme.brandError
        font.pixelSize: Look.type.headline.size
        // One height in every window: a field hidden while its padding changed (the code, in sign-in
        // mode) would come back at its old height.
        topPadding: Look.space.m
        bottomPadding: Look.space.m
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        Layout.fillWidth: true
    }

    component Segment: Button {
        id: segment
        required property bool selected
        Layout.fillWidth: true
        Layout.preferredWidth: 1 // the two halves alike, whatever their titles
        topPadding: Look.space.s
        bottomPadding: Look.space.s
        font: Look.type.headline.font
        contentItem: Text {
            text: segment.text
            textFormat: Text.PlainText
            font: segment.font
            horizontalAlignment: Text.AlignHCenter
            color: segment.selected ? Theme.brandInk : "white"
        }
        background: Rectangle {
            radius: Look.radius.pill(height)
            color: segment.selected ? Theme.brandAccent : "transparent"
        }
    }

    Flickable {
        id: flick
        objectName: "signInScroll"
        anchors.fill: parent
        clip: true
        contentHeight: markArea.height + body.implicitHeight + sheet.foot
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemedScrollBar {
            objectName: "signInScrollBar"
            overPicture: true
        }

        Item {
            id: markArea
            width: flick.width
            height: sheet.markRoom(sheet.compact)
            // The white mark, lifted off the green by a soft shadow drawn once and kept.
            DropShadow {
                anchors.fill: mark
                source: mark
                radius: Look.elevation.raised.blur
                samples: 25
                verticalOffset: Look.elevation.raised.offsetY
                color: Qt.rgba(0, 0, 0, 0.15)
                cached: true
            }
            DovrelMark {
                id: mark
                objectName: "signInMark"
                color: Theme.brandAccent
                // Its full size under the sheet's top edge; smaller alike where the window is short,
                // whatever the sheet holds.
                height: sheet.compact ? sheet.markSmall : sheet.markFull
                width: height * 128 / 134
                y: sheet.compact ? Look.space.l : Look.space.xl
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }

        ColumnLayout {
            id: body
            x: Look.space.xl
            y: markArea.height
            width: flick.width - 2 * Look.space.xl
            spacing: sheet.compact ? sheet.rowsCompact : sheet.rowsFull

            // The mode switch.
            Rectangle {
                id: modeSwitch
                Layout.fillWidth: true
                implicitHeight: modes.implicitHeight + 2 * Look.space.xs
                radius: Look.radius.pill(height)
                color: Qt.rgba(1, 1, 1, 0.16)
                RowLayout {
                    id: modes
                    anchors.fill: parent
                    anchors.margins: Look.space.xs
                    spacing: Look.space.xs
                    Segment {
                        objectName: "modeCreate"
                        text: qsTr("Create account")
                        selected: sheet.model.creating
                        onClicked: sheet.model.creating = true
                    }
                    Segment {
                        objectName: "modeSignIn"
                        text: qsTr("Sign in")
                        selected: !sheet.model.creating
                        onClicked: sheet.model.creating = false
                    }
                }
            }

            ColumnLayout {
                id: codeFields
                Layout.fillWidth: true
                spacing: Look.space.m
                SheetField {
                    id: accountField
                    objectName: "signInAccount"
                    invalid: sheet.model.accountAtFault
                    placeholderText: qsTr("Account name")
                    text: sheet.model.account
                    onTextEdited: sheet.model.account = text
                }
                SheetField {
                    objectName: "signInPassword"
                    invalid: sheet.model.passwordAtFault
                    placeholderText: qsTr("Password")
                    echoMode: TextInput.Password
                    // Small bullets a little apart: the default disc is nearly as tall as the field's
                    // line and its dots run together.
                    passwordCharacter: "\u2022"
                    font.letterSpacing: text.length > 0 ? Look.space.xxs : 0
                    text: sheet.model.password
                    onTextEdited: sheet.model.password = text
                }
                SheetField {
                    id: codeField
                    objectName: "signInCode"
                    invalid: sheet.model.codeAtFault
                    visible: sheet.model.creating
                    placeholderText: qsTr("Signup code")
                    text: sheet.model.inviteCode
                    onTextEdited: sheet.model.inviteCode = text
                }
            }

            // On the green, in either appearance, the error reads as it does on a light page.
            ErrorLine {
                id: errorLine
                objectName: "signInError"
                Layout.fillWidth: true
                dark: false
                text: sheet.model.error
            }

            // The sheet's one capsule of white: its main action.
            Button {
                id: action
                objectName: "signInSubmit"
                Layout.fillWidth: true
                enabled: sheet.model.canSubmit
                // Faded only while it cannot act; while its request runs it stays whole, the spinner in it.
                opacity: enabled || sheet.model.busy ? 1 : 0.55
                topPadding: Look.space.m
                bottomPadding: Look.space.m
                font: Look.type.headline.font
                // Without ids inside: the control builds its content item late.
                contentItem: Item {
                    implicitHeight: children[0].implicitHeight
                    Row {
                        anchors.centerIn: parent
                        spacing: Look.space.s
                        Spinner {
                            visible: sheet.model.busy
                            width: Look.symbol.small
                            height: Look.symbol.small
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.brandInk
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.model.actionTitle
                            textFormat: Text.PlainText
                            font: action.font
                            color: Theme.brandInk
                        }
                    }
                }
                background: Rectangle {
                    radius: Look.radius.pill(height)
                    color: Theme.brandAccent
                }
                onClicked: sheet.model.submit()
            }

            Button {
                id: skip
                objectName: "signInSkip"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: qsTr("Not now")
                font.pixelSize: Look.type.detail.size
                font.weight: Look.type.medium
                topPadding: Look.space.xs
                bottomPadding: Look.space.xs
                contentItem: Text {
                    text: skip.text
                    textFormat: Text.PlainText
                    font: skip.font
                    color: Qt.rgba(1, 1, 1, 0.85)
                }
                background: null
                onClicked: sheet.model.skip()
            }

            Text {
                id: privacy
                Layout.fillWidth: true
                Layout.leftMargin: Look.space.xl
                Layout.rightMargin: Look.space.xl
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                objectName: "signInPrivacy"
                text: qsTr("Your account keeps your machines in a private space. Your password is sent once over an encrypted connection and kept only as a one-way hash.")
                textFormat: Text.PlainText
                font: Look.type.caption.font
                color: Qt.rgba(1, 1, 1, 0.85)
            }
        }
    }
}
