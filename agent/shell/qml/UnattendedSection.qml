import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dovrel.Look

// Whether this computer comes back by itself with nobody in the room, and what to do for each condition
// that does not hold; the readiness badge in the heading's trailing corner.
TitledCard {
    id: section
    objectName: "unattended"
    required property var checker
    required property var vm
    required property Theme theme
    title: qsTr("Locked-room / unattended")
    symbol: "lock.laptopcomputer"
    trailing: [
        Row {
            spacing: Look.space.s
            StatusDot {
                objectName: "readinessDot"
                anchors.verticalCenter: parent.verticalCenter
                status: section.theme.dotStatus(section.checker.badgeTone)
            }
            Label {
                objectName: "readinessBadge"
                text: section.checker.badge
                textFormat: Text.PlainText
                color: section.theme.inkColor(section.checker.badgeTone)
                font.pixelSize: Look.type.detail.size
                font.weight: Look.type.medium
            }
        }
    ]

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
        Layout.topMargin: Look.space.xs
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
            font.pixelSize: Look.type.caption.size
        }
    }
}
