import QtQuick
import QtQuick.Layouts

// Whether the agent can see the screen and drive input, and whether video is leaving right now.
ColumnLayout {
    id: rows
    required property var vm
    required property Theme theme
    spacing: 8
    Layout.fillWidth: true

    FixRowView {
        objectName: "screenRow"
        row: rows.vm.screenCapture
        vm: rows.vm
        theme: rows.theme
    }
    FixRowView {
        objectName: "inputRow"
        row: rows.vm.inputControl
        vm: rows.vm
        theme: rows.theme
    }
    FixRowView {
        objectName: "clipboardRow"
        visible: !rows.vm.clipboardText.ok
        row: rows.vm.clipboardText
        vm: rows.vm
        theme: rows.theme
    }
    // While a session runs its video shows with it, first in the window.
    VideoRow {
        visible: !rows.vm.sessionFirst
        vm: rows.vm
        theme: rows.theme
    }
}
