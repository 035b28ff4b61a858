import QtQuick
import Dovrel.Look

// Whether the agent can see the screen and drive input, and whether video is leaving right now.
TitledCard {
    id: card
    required property var vm
    required property Theme theme
    title: qsTr("Screen & input")
    symbol: "display"

    FixRowView {
        objectName: "screenRow"
        row: card.vm.screenCapture
        vm: card.vm
        theme: card.theme
    }
    FixRowView {
        objectName: "inputRow"
        row: card.vm.inputControl
        vm: card.vm
        theme: card.theme
    }
    FixRowView {
        objectName: "clipboardRow"
        visible: !card.vm.clipboardText.ok
        row: card.vm.clipboardText
        vm: card.vm
        theme: card.theme
    }
    // While a session runs its video shows with it, first in the window.
    VideoRow {
        visible: !card.vm.sessionFirst
        vm: card.vm
        theme: card.theme
    }
}
