import QtQuick
import Dovrel.Look

// Whether a paired device can wake this computer from sleep over the network.
TitledCard {
    id: section
    required property var vm
    required property Theme theme
    title: qsTr("Wake from sleep")
    symbol: "power"

    Caption {
        theme: section.theme
        text: qsTr("Your device can wake this computer from sleep (asleep, not powered off) - just tap its card in the app.")
    }
    FixRowView {
        objectName: "wakeRow"
        row: section.vm.wake
        vm: section.vm
        theme: section.theme
        label: section.vm.wakeText
    }
    Caption {
        theme: section.theme
        small: true
        textFormat: Text.StyledText
        text: qsTr("Reliable on Ethernet, desktops and when plugged into power. A laptop on <b>battery over Wi-Fi</b> usually can’t be woken - most Wi-Fi cards do not wake on battery. Keep it on power for remote wake.")
    }
}
