import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Whether this computer comes back by itself with nobody in the room, and what to do for each condition
// that does not hold.
ColumnLayout {
    id: section
    required property var checker
    required property var vm
    required property Theme theme
    spacing: 8
    Layout.fillWidth: true

    // The heading, and the readiness badge in its trailing corner.
    SectionHeader {
        id: heading
        theme: section.theme
        symbol: "lock.laptopcomputer"
        titleName: "readinessTitle"
        text: qsTr("Locked-room / unattended")
        trailing: badge
        Row {
            id: badge
            anchors.right: parent.right
            y: (heading.band - height) / 2
            spacing: 8
            Rectangle {
                objectName: "readinessDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: section.checker.ready ? section.theme.goodInk : section.theme.warnMark
            }
            Label {
                objectName: "readinessBadge"
                text: section.checker.badge
                textFormat: Text.PlainText
                color: section.checker.ready ? section.theme.goodInk : section.theme.warnInk
                font.pixelSize: section.theme.detail
            }
        }
    }
    Caption {
        objectName: "readinessIntro"
        theme: section.theme
        text: section.checker.intro
    }

    ReadinessRowView { objectName: "supervisedRow"; vm: section.vm; row: section.checker.supervisedRow; theme: section.theme }
    ReadinessRowView { objectName: "autoLoginRow"; vm: section.vm; row: section.checker.autoLoginRow; theme: section.theme }
    ReadinessRowView { objectName: "encryptionRow"; vm: section.vm; row: section.checker.encryptionRow; theme: section.theme }
    ReadinessRowView { objectName: "powerRow"; vm: section.vm; row: section.checker.powerRow; theme: section.theme }
    ReadinessRowView { objectName: "sleepRow"; vm: section.vm; row: section.checker.sleepRow; theme: section.theme }

    RowLayout {
        Layout.fillWidth: true
        LinkButton {
            objectName: "recheck"
            theme: section.theme
            text: qsTr("Re-check")
            onClicked: section.checker.refresh()
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "lastChecked"
            visible: section.checker.lastChecked.length > 0
            text: qsTr("checked ") + section.checker.lastChecked
            textFormat: Text.PlainText
            color: section.theme.textDim
            font.pixelSize: section.theme.caption
        }
    }
}
