pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Dovrel.Look

// A drop-down of the shared look: the field's ground and edge with the family's chevron, as wide as its
// widest choice, and a raised list whose row under the pointer takes a tint and whose chosen row a check
// mark in a column of its own. Its choices are a list of texts.
ComboBox {
    id: box
    property bool compact: false

    // The widest of its choices, so that none is cut when chosen.
    readonly property real widest: {
        let most = 0
        for (let i = 0; i < box.count; ++i)
            most = Math.max(most, metrics.advanceWidth(box.textAt(i)))
        return Math.ceil(most)
    }
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, box.widest + leftPadding + rightPadding)

    font.pixelSize: box.compact ? Look.type.detail.size : Look.type.body.size
    leftPadding: Look.space.m
    rightPadding: Look.space.m + Look.symbol.inline + Look.space.s
    topPadding: Look.space.xs
    bottomPadding: Look.space.xs

    FontMetrics {
        id: metrics
        font: box.font
    }

    contentItem: Text {
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: Look.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Symbol {
        x: box.width - width - Look.space.m
        y: (box.height - height) / 2
        name: "chevron.down"
        size: Look.symbol.inline
        color: Look.textDim
        rotation: box.popup.visible ? 180 : 0
    }
    background: Rectangle {
        implicitHeight: box.compact ? Look.sizes.controlCompact : Look.sizes.control
        radius: Look.radius.control
        color: box.hovered ? Look.card2 : Look.well
        border.color: box.visualFocus || box.popup.visible ? Qt.alpha(Look.accent, 0.7) : Look.edge
        border.width: box.visualFocus || box.popup.visible ? Look.line.edge : Look.line.hair
    }
    delegate: ItemDelegate {
        id: row
        required property int index
        required property string modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        height: box.compact ? Look.sizes.controlCompact : Look.sizes.control
        highlighted: box.highlightedIndex === row.index
        leftPadding: Look.space.s
        rightPadding: Look.space.m
        contentItem: Row {
            spacing: Look.space.s
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                size: Look.symbol.inline
                color: Look.accentInk
                opacity: box.currentIndex === row.index ? 1 : 0
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData
                textFormat: Text.PlainText
                font: box.font
                color: Look.text
            }
        }
        background: Rectangle {
            radius: Look.radius.small
            color: row.highlighted ? Qt.alpha(Look.accent, 0.16) : "transparent"
        }
    }
    popup: Popup {
        y: box.height + Look.space.xs
        width: Math.max(box.width, implicitContentWidth + leftPadding + rightPadding)
        padding: Look.space.xs
        contentItem: ListView {
            implicitHeight: contentHeight
            implicitWidth: box.width - 2 * Look.space.xs
            clip: true
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: Rectangle {
            radius: Look.radius.control
            color: Look.raised
            border.color: Look.stroke
            border.width: Look.line.hair
        }
    }
}
