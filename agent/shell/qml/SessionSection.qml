import QtQuick
import QtQuick.Layouts
import Dovrel.Look

// The session running now, first in the window while it runs: the device that holds it, the video
// leaving, and the way to end it. Edged in the accent, apart from the cards that only say how things
// are set up.
TitledCard {
    id: section
    required property var vm
    required property Theme theme
    title: section.vm.sessionTitle
    // A link, not a device: nothing a controller sends says whether it is a phone or a computer.
    symbol: "link"
    border.color: Qt.alpha(section.theme.accent, section.theme.dark ? 0.45 : 0.55)

    VideoRow {
        name: "sessionVideo"
        vm: section.vm
        theme: section.theme
    }
    IconButton {
        objectName: "disconnect"
        Layout.topMargin: Look.space.xs
        theme: section.theme
        symbol: "unplug"
        role: ThemedButton.Destructive
        text: qsTr("Disconnect current session")
        tip: qsTr("End the session connected right now. The code keeps working.")
        onClicked: section.vm.disconnectSession()
    }
}
