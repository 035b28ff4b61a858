import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import DovrelAgent
import Dovrel.Look

// Everything a person needs to pair a device, on a card of its own: the QR code, the share code or the
// pairing code, and the set-up by hand.
Card {
    id: block
    objectName: "pairingCard"
    required property var vm
    required property Theme theme
    readonly property var app: vm.app
    inset: Look.space.l
    spacing: Look.space.s
    Layout.fillWidth: true

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("SCAN TO PAIR")
        textFormat: Text.PlainText
        color: block.theme.textDimmer
        font.pixelSize: Look.type.caption.size
        font.weight: Look.type.strong
        font.letterSpacing: 1.6 // fixed: the pairing heading's kerning
    }

    Rectangle {
        objectName: "qrFrame"
        Layout.alignment: Qt.AlignHCenter
        visible: qr.valid || block.vm.codePaused
        implicitWidth: Look.sizes.qrSide + 2 * Look.space.s
        implicitHeight: implicitWidth
        radius: 12 // fixed: the QR code's rounded frame
        color: block.vm.codePaused ? "transparent" : "white"
        border.color: block.theme.stroke
        border.width: block.theme.dark && !block.vm.codePaused ? 0 : Look.line.hair
        // Nothing to scan while pairing by code is paused: the frame keeps its place, and the notice
        // below says why.
        Symbol {
            objectName: "qrPaused"
            anchors.centerIn: parent
            visible: block.vm.codePaused
            name: "pause.circle"
            color: block.theme.textDimmer
            opacity: 0.6
            size: Look.symbol.hero
        }
        QrCode {
            id: qr
            objectName: "qrCode"
            visible: !block.vm.codePaused
            x: Look.space.s
            y: Look.space.s
            width: Look.sizes.qrSide
            height: Look.sizes.qrSide
            text: block.vm.qrText
        }
    }

    // The share code, when the account service has issued one.
    ColumnLayout {
        objectName: "shareGroup"
        visible: block.vm.hasShareCode
        spacing: Look.space.s
        Layout.fillWidth: true
        Caption {
            theme: block.theme
            small: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("- or share this code -")
        }
        MonoText {
            objectName: "shareCode"
            theme: block.theme
            Layout.alignment: Qt.AlignHCenter
            opacity: block.vm.codePaused ? 0.35 : 1
            text: block.app.shareCode
            font.pixelSize: Look.type.display.size
            font.weight: Look.type.display.weight
            font.letterSpacing: 2 // fixed: the share code's kerning
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Look.space.s
            IconButton {
                objectName: "copyShareCode"
                theme: block.theme
                symbol: block.vm.copied ? "checkmark" : "doc.on.doc"
                text: block.vm.copyShareCodeText
                enabled: !block.vm.codePaused
                onClicked: block.vm.copyShareCode()
            }
            LinkButton {
                objectName: "newShareCode"
                theme: block.theme
                text: qsTr("New")
                enabled: block.vm.canNewShareCode
                onClicked: block.vm.newShareCode()
            }
            // Its room is kept, so that the row does not move when it turns.
            Spinner {
                objectName: "newShareCodeBusy"
                opacity: block.vm.newShareCodeBusy ? 1 : 0
                color: block.theme.accentInk
            }
        }
        Caption {
            objectName: "shareCodeNote"
            theme: block.theme
            small: true
            horizontalAlignment: Text.AlignHCenter
            text: block.vm.shareCodeNoteLine
        }
        Caption {
            theme: block.theme
            // While paused the pause notice below says what to do instead.
            visible: !block.vm.codePaused
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Scan the QR if the device is here - or send this code to anyone, anywhere. Works on a computer or a phone, with no scanning.")
        }
    }

    // The pairing code, while there is no share code.
    ColumnLayout {
        objectName: "codeGroup"
        visible: !block.vm.hasShareCode
        spacing: Look.space.s
        Layout.fillWidth: true
        Caption {
            theme: block.theme
            small: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("- or enter manually -")
        }
        Label {
            objectName: "bigPairingCode"
            Layout.alignment: Qt.AlignHCenter
            text: block.app.pairingCode
            textFormat: Text.PlainText
            color: block.theme.text
            opacity: block.vm.codePaused ? 0.35 : 1
            font.pixelSize: Look.type.display.size
            font.weight: Look.type.display.weight
            font.letterSpacing: 6 // fixed: the pairing code's kerning
        }
        Caption {
            objectName: "codeRedrawnNote"
            visible: text.length > 0
            theme: block.theme
            small: true
            color: block.theme.warnInk
            horizontalAlignment: Text.AlignHCenter
            text: block.vm.codeRedrawnText
        }
        Caption {
            objectName: "codeWindowNote"
            visible: text.length > 0
            theme: block.theme
            small: true
            horizontalAlignment: Text.AlignHCenter
            text: block.vm.codeNote
        }
        Caption {
            theme: block.theme
            // While paused the pause notice below says what to do instead.
            visible: !block.vm.codePaused
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("In DOVRELÆ on the other computer, paste this computer’s pairing link or type its network address and this code (Set up by hand shows them), or scan the QR code with a phone.")
        }
    }

    // Pairing by code stopped after too many wrong codes: what happened, from where, and the way on.
    Card {
        objectName: "pauseNotice"
        visible: block.vm.pauseText.length > 0
        Layout.fillWidth: true
        corner: Look.radius.control
        color: Qt.alpha(block.theme.warn, block.theme.dark ? 0.1 : 0.14)
        border.color: Qt.alpha(block.theme.warn, 0.6)
        inset: Look.space.m
        spacing: Look.space.m
        RowLayout {
            spacing: Look.space.s
            Layout.fillWidth: true
            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Math.max(0, (pauseWords.firstLine - height) / 2)
                name: "exclamationmark.triangle"
                color: block.theme.warnMark
                size: Look.symbol.small
            }
            Caption {
                id: pauseWords
                readonly property real firstLine: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
                objectName: "pauseText"
                theme: block.theme
                color: block.theme.text
                text: block.vm.pauseText
            }
        }
        IconButton {
            objectName: "newPairingCode"
            theme: block.theme
            role: ThemedButton.Primary
            symbol: "arrow.triangle.2.circlepath"
            text: qsTr("New pairing code")
            onClicked: block.vm.newPairingCode()
        }
    }

    // Set up by hand: a disclosure that keeps its state while the window lives.
    ColumnLayout {
        spacing: Look.space.s
        Layout.fillWidth: true
        Layout.topMargin: Look.space.xs
        LinkButton {
            objectName: "manualToggle"
            theme: block.theme
            symbol: block.vm.showManual ? "chevron.down" : "chevron.right"
            text: qsTr("Set up by hand")
            onClicked: block.vm.showManual = !block.vm.showManual
        }
        ColumnLayout {
            objectName: "manualBox"
            visible: block.vm.showManual
            spacing: Look.space.s
            Layout.fillWidth: true
            // Each line the same way: its words in the window's face, its value monospaced.
            ValueLine {
                objectName: "manualCodeLine"
                theme: block.theme
                label: qsTr("Pairing code")
                value: block.app.pairingCode
                valueName: "manualPairingCode"
                valueOpacity: block.vm.codePaused ? 0.35 : 1
                valueFont.pixelSize: Look.type.headline.size
                valueFont.weight: Look.type.strong
            }
            Caption {
                objectName: "manualRedrawnNote"
                visible: text.length > 0
                theme: block.theme
                small: true
                color: block.theme.warnInk
                text: block.vm.manualRedrawnText
            }
            ValueLine {
                objectName: "lanLine"
                theme: block.theme
                label: block.vm.lanLabel
                value: block.vm.lanAddress
                text: block.vm.lanLine
            }
            ValueLine {
                objectName: "overlayLine"
                theme: block.theme
                label: block.vm.overlayLabel
                value: block.vm.overlayAddress
                text: block.vm.overlayLine
            }
            IconButton {
                objectName: "copyPairingLink"
                theme: block.theme
                symbol: block.vm.linkCopied ? "checkmark" : "doc.on.doc"
                text: block.vm.copyLinkText
                enabled: !block.vm.codePaused
                onClicked: block.vm.copyPairingLink()
            }
            Caption {
                objectName: "manualCodeNote"
                theme: block.theme
                visible: text.length > 0
                small: true
                text: block.vm.manualCodeNote
            }
        }
    }
}
