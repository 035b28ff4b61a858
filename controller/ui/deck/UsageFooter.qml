import QtQuick
import Dovrel.Controller
import Dovrel.Look

// The strip under the cards: tokens received so far (one per MiB) and that use is free in the beta.
Item {
    id: footer
    required property string tokensText

    implicitHeight: row.implicitHeight + 2 * Look.space.s

    HoverHandler {
        id: hover
    }
    ThemedToolTip {
        objectName: "usageTip"
        visible: hover.hovered
        // Over the footer's left end, where the count it explains is.
        x: Look.space.xl
        text: qsTr("1 token = 1 MB of screen streamed to this computer. Sessions over the same network use fewer. DOVRELÆ is free while in beta - this just shows your usage.")
    }

    // The translucent ground, and the hairline along the top.
    Rectangle {
        anchors.fill: parent
        color: Qt.alpha(Theme.bgBottom, 0.72)
    }
    Rectangle {
        width: parent.width
        height: Look.line.hair
        color: Theme.hair
    }

    Row {
        id: row
        x: Look.space.xl
        width: parent.width - 2 * Look.space.xl
        anchors.verticalCenter: parent.verticalCenter
        spacing: Look.space.s

        Symbol {
            id: bolt
            anchors.verticalCenter: parent.verticalCenter
            size: Look.symbol.inline
            name: "bolt"
            color: Theme.textDimmer
        }
        Text {
            id: count
            objectName: "tokensText"
            anchors.verticalCenter: parent.verticalCenter
            text: footer.tokensText
            textFormat: Text.PlainText
            font.pixelSize: Look.type.detail.size
            font.weight: Look.type.medium
            color: Theme.textDim
        }
        Item {
            width: Math.max(0, row.width - bolt.width - count.width - beta.width - 3 * row.spacing)
            height: 1
        }
        Text {
            id: beta
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("free during beta")
            textFormat: Text.PlainText
            font: Look.type.detail.font
            color: Theme.textDimmer
        }
    }
}
