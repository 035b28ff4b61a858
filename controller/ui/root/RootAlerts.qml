import QtQuick
import QtQuick.Controls
import Dovrel.Controller
import Dovrel.Look

// The root's modal alerts (sign out, unpair, rename, the restart the keychain asks for; an unpair's
// notice), asked one at a time, and the sign-in sheet.
Item {
    id: alerts
    required property RootViewModel root
    required property SignInViewModel signIn

    // Opened and closed by the root's state; a dialog that closes itself (Escape) answers Cancel.
    Connections {
        target: alerts.root
        function onAlertChanged() {
            if (alerts.root.alert === RootViewModel.None) {
                alert.close()
                return
            }
            field.text = alerts.root.alertField
            alert.open()
        }
        function onShowSignInChanged() {
            if (alerts.root.showSignIn)
                signIn.open()
            else
                signIn.close()
        }
    }

    component ThemedDialog: Dialog {
        id: dialog
        anchors.centerIn: parent
        modal: true
        padding: Look.space.xl
        topPadding: Look.space.m
        Overlay.modal: Rectangle {
            color: Theme.scrim
        }
        background: Rectangle {
            radius: Look.radius.sheet
            color: Theme.raised
            border.color: Theme.stroke
            border.width: Look.line.hair
            Shadow {
                level: Look.elevation.floating
                corner: Look.radius.sheet
            }
        }
        header: Text {
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            padding: Look.space.xl
            bottomPadding: 0
            font: Look.type.headline.font
            color: Theme.text
        }
    }

    ThemedDialog {
        id: alert
        objectName: "rootAlert"
        closePolicy: Popup.CloseOnEscape
        title: alerts.root.alertTitle
        width: 420 // fixed: an alert's width, a measure its sentences read well at

        // The message and the name field take the alert's whole width, so that the field ends where the
        // buttons under it do.
        Column {
            width: alert.availableWidth
            spacing: Look.space.m
            Text {
                visible: alerts.root.alertText.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: alerts.root.alertText
                textFormat: Text.PlainText
                font: Look.type.body.font
                color: Theme.textDim
            }
            WellField {
                id: field
                objectName: "renameField"
                visible: alerts.root.alert === RootViewModel.Rename
                width: parent.width
                focus: visible
                onAccepted: alerts.root.answerAlert(true, field.text)
            }
        }
        // Cancel on the left, the alert's own action on the right, apart enough to tell them apart.
        footer: Item {
            implicitHeight: buttons.implicitHeight + Look.space.xl
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: Look.space.xl
                anchors.top: parent.top
                spacing: Look.space.s
                ThemedButton {
                    objectName: "alertCancel"
                    // A notice is only acknowledged.
                    visible: !alerts.root.alertAcknowledgeOnly
                    text: alerts.root.alertCancel
                    onClicked: alerts.root.answerAlert(false)
                }
                ThemedButton {
                    objectName: "alertConfirm"
                    role: alerts.root.alertDestructive ? ThemedButton.Destructive : ThemedButton.Primary
                    text: alerts.root.alertConfirm
                    onClicked: alerts.root.answerAlert(true, field.text)
                }
            }
        }
        onRejected: alerts.root.answerAlert(false)
    }

    SignInSheet {
        id: signIn
        objectName: "signInSheet"
        model: alerts.signIn
    }
}
