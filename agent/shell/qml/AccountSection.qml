import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Sign this computer in to a relay account (or create one), show which, sign out.
TitledCard {
    id: section
    objectName: "account"
    required property var vm
    required property Theme theme
    readonly property var app: vm.app
    title: qsTr("Account")
    symbol: section.vm.signedIn ? "person.crop.circle" : "person.crop.circle.badge.questionmark"
    muted: !section.vm.signedIn

    ColumnLayout {
        objectName: "signInForm"
        visible: !section.vm.signedIn
        spacing: Look.space.s
        Layout.fillWidth: true
        Caption {
            theme: section.theme
            text: qsTr("Sign in so this computer and your device share a private space. Use the same account you made in the DOVRELÆ app.")
        }
        WellField {
            objectName: "acctName"
            Layout.fillWidth: true
            placeholderText: qsTr("Account name")
            invalid: section.vm.accountFieldsInvalid
            text: section.vm.acctName
            onTextEdited: section.vm.acctName = text
        }
        WellField {
            objectName: "acctPassword"
            Layout.fillWidth: true
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            invalid: section.vm.accountFieldsInvalid
            text: section.vm.acctPassword
            onTextEdited: section.vm.acctPassword = text
        }
        WellField {
            objectName: "acctInvite"
            visible: section.vm.creatingAccount
            Layout.fillWidth: true
            placeholderText: qsTr("Invite code (if your team uses one)")
            text: section.vm.acctInvite
            onTextEdited: section.vm.acctInvite = text
        }
        RowLayout {
            spacing: Look.space.m
            Layout.topMargin: Look.space.xs
            // Filled in the accent green while it can be pressed or while its request runs, grey until
            // the name and password are long enough, so that it never looks pressable when it does nothing.
            ThemedButton {
                id: accountSubmit
                objectName: "accountSubmit"
                role: ThemedButton.Primary
                compact: true
                text: section.vm.accountButtonText
                enabled: section.vm.canSubmitAccount
                running: section.vm.submitBusy
                onClicked: section.vm.submitAccount()
                leading: Spinner {
                    objectName: "accountSubmitBusy"
                    visible: section.vm.submitBusy
                    color: accountSubmit.ink
                }
            }
            LinkButton {
                objectName: "accountMode"
                theme: section.theme
                text: section.vm.accountModeText
                onClicked: section.vm.toggleAccountMode()
            }
            Item { Layout.fillWidth: true }
        }
    }

    ColumnLayout {
        objectName: "signedInBox"
        visible: section.vm.signedIn
        spacing: Look.space.xs
        Layout.fillWidth: true
        RowLayout {
            spacing: Look.space.s
            Layout.fillWidth: true
            Label {
                text: qsTr("Signed in as")
                textFormat: Text.PlainText
                color: section.theme.textDim
                font.pixelSize: Look.type.body.size
            }
            Label {
                objectName: "accountName"
                text: section.app.account
                textFormat: Text.PlainText
                color: section.theme.text
                font.pixelSize: Look.type.body.size
                font.weight: Look.type.strong
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Spinner {
                objectName: "signOutBusy"
                visible: section.vm.signOutBusy
                color: section.theme.accentInk
            }
            LinkButton {
                objectName: "signOut"
                theme: section.theme
                text: qsTr("Sign out")
                enabled: !section.app.accountBusy
                onClicked: section.vm.signOut()
            }
        }
        Caption {
            theme: section.theme
            small: true
            text: qsTr("Your machines are in a private space only this account can reach.")
        }
    }

    ErrorLine {
        objectName: "accountError"
        Layout.fillWidth: true
        text: section.app.accountError
    }
}
