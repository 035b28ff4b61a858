import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Whether the code above lets anyone in and until when; the next code's lifetime; a fresh code; cancel
// every code (after a confirmation). Work no button of the section asked for turns in its heading.
TitledCard {
    id: section
    required property var vm
    required property Theme theme
    readonly property var app: vm.app
    title: qsTr("Sharing & access")
    symbol: "key.horizontal"
    trailing: [
        Spinner {
            objectName: "sharingBusy"
            visible: section.vm.sharingHeaderBusy
            color: section.theme.accentInk
        }
    ]

    Caption {
        objectName: "sharingStatus"
        theme: section.theme
        text: section.vm.sharingStatus
    }
    RowLayout {
        spacing: Look.space.s
        Label {
            text: qsTr("New code lasts")
            textFormat: Text.PlainText
            color: section.theme.textDim
            font.pixelSize: Look.type.body.size
        }
        ThemedComboBox {
            objectName: "lifetime"
            compact: true
            model: section.vm.lifetimeLabels
            currentIndex: section.vm.lifetimeIndex
            onActivated: index => section.vm.lifetimeIndex = index
        }
        Item { Layout.fillWidth: true }
    }
    RowLayout {
        spacing: Look.space.s
        IconButton {
            objectName: "newGrant"
            theme: section.theme
            symbol: "arrow.triangle.2.circlepath"
            busy: section.vm.newGrantBusy
            enabled: section.vm.canNewGrant
            text: qsTr("New code")
            tip: qsTr("Issue a fresh QR. The previous one stops working immediately.")
            onClicked: section.vm.newGrant()
        }
        IconButton {
            objectName: "cancelAll"
            theme: section.theme
            symbol: "xmark.shield"
            // It only asks: the confirmation's Cancel access is the red one.
            undoes: true
            busy: section.vm.cancelAllBusy
            enabled: section.vm.canChangeAccess
            text: qsTr("Cancel all access")
            tip: qsTr("Cancel this computer's QR code and share code, change its pairing code, and disconnect anyone connected. Your account and other devices are not affected.")
            onClicked: section.vm.askCancelAllAccess()
        }
        Item { Layout.fillWidth: true }
    }
    Caption {
        objectName: "sharingMessage"
        theme: section.theme
        small: true
        visible: text.length > 0
        text: section.vm.sharingNote
    }
    ErrorLine {
        objectName: "sharingError"
        Layout.fillWidth: true
        text: section.vm.sharingError
    }

    // The confirmation before every code is cancelled: the way back first, the action that cannot be
    // undone last, where a confirmation's answer stands.
    Card {
        objectName: "cancelConfirm"
        visible: section.vm.confirmCancelAccess
        Layout.fillWidth: true
        corner: Look.radius.control
        color: section.theme.raised
        border.color: Qt.alpha(section.theme.bad, 0.55)
        inset: Look.space.m
        spacing: Look.space.s
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Cancel this computer's QR code and share code?")
            textFormat: Text.PlainText
            color: section.theme.text
            font.pixelSize: Look.type.body.size
            font.weight: Look.type.strong
        }
        Caption {
            theme: section.theme
            text: qsTr("Anyone holding the old QR code, share code or pairing code can no longer use it to reach this computer, and anyone connected right now is disconnected. New codes are created for you.") + "\n\n" + qsTr("Devices you have already paired stay paired. Your account, your phones and your other computers are not affected.")
        }
        RowLayout {
            spacing: Look.space.s
            Layout.topMargin: Look.space.xs
            Item { Layout.fillWidth: true }
            ThemedButton {
                objectName: "keepAccess"
                compact: true
                text: qsTr("Keep them")
                onClicked: section.vm.keepAccess()
            }
            ThemedButton {
                objectName: "confirmCancel"
                role: ThemedButton.Destructive
                compact: true
                text: qsTr("Cancel access")
                onClicked: section.vm.confirmCancelAllAccess()
            }
        }
    }
}
