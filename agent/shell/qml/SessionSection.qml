import QtQuick
import QtQuick.Layouts
import Dovrel.Look

// The session running now, first in the window while it runs: the device that holds it, the video
// leaving, and the way to end it.
ColumnLayout {
    id: section
    required property var vm
    required property Theme theme
    spacing: 8
    Layout.fillWidth: true

    SectionHeader {
        objectName: "session"
        theme: section.theme
        symbol: "display"
        titleName: "sessionTitle"
        text: section.vm.sessionTitle
    }
    VideoRow {
        name: "sessionVideo"
        vm: section.vm
        theme: section.theme
    }
    IconButton {
        objectName: "disconnect"
        Layout.topMargin: 2
        theme: section.theme
        symbol: "unplug"
        role: ThemedButton.Destructive
        text: qsTr("Disconnect current session")
        tip: qsTr("End the session connected right now. The code keeps working.")
        onClicked: section.vm.disconnectSession()
    }
}
