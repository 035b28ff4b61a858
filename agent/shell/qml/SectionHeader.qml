import QtQuick
import QtQuick.Layouts

// The heading that opens each section: its symbol on a tile (one family for every section: the accent's
// tint, or grey while `muted`), its title, and in the trailing corner a spinner while work runs that no
// button of the section started (`busy`), or an item of the user's own (`trailing`).
MarkedTitle {
    id: header
    property bool busy: false
    tiled: true
    symbolSize: 13
    symbolColor: header.muted ? header.theme.textDim : header.theme.accentInk
    titleFont.pixelSize: header.theme.headline
    titleFont.weight: Font.DemiBold
    trailing: spinner
    Layout.fillWidth: true
    Layout.bottomMargin: 2

    Spinner {
        id: spinner
        objectName: header.objectName + "Busy"
        visible: header.busy
        anchors.right: parent.right
        y: (header.band - height) / 2
        width: 14
        height: 14
        color: header.theme.accentInk
    }
}
