import QtQuick

// A state told by a dot, each state by its colour and its shape, so that two never read alike: `Off` (not
// connected, offline) a hollow grey ring; `Pending` (connecting, waking) an amber ring round an amber
// centre; `Good` (connected, awake) a green dot; `Warning` an amber dot; `Bad` (refused, failed) a red
// dot. Over the picture (`overPicture`) it takes the colours that read on the dark controls there.
Item {
    id: dot
    enum Status { Off, Pending, Good, Warning, Bad }
    property int status: StatusDot.Off
    property bool overPicture: false
    property real size: Look.sizes.dot
    readonly property bool darkGround: dot.overPicture || Look.dark
    readonly property color tone: dot.status === StatusDot.Good ? (dot.darkGround ? Look.good : Look.goodMark)
                                  : dot.status === StatusDot.Bad ? (dot.darkGround ? Look.bad : Look.badMark)
                                  : dot.status === StatusDot.Off ? (dot.overPicture ? Look.textDimDark : Look.textDimmer)
                                  : dot.darkGround ? Look.warn : Look.warnMark
    readonly property bool hollow: dot.status === StatusDot.Off || dot.status === StatusDot.Pending

    implicitWidth: dot.size
    implicitHeight: dot.size

    Rectangle {
        objectName: dot.objectName.length > 0 ? dot.objectName + "Ring" : ""
        anchors.fill: parent
        radius: width / 2
        color: dot.hollow ? "transparent" : dot.tone
        border.color: dot.tone
        border.width: dot.status === StatusDot.Pending ? Look.line.hair : dot.hollow ? Look.line.mark : 0
    }
    Rectangle {
        objectName: dot.objectName.length > 0 ? dot.objectName + "Centre" : ""
        visible: dot.status === StatusDot.Pending
        anchors.centerIn: parent
        width: parent.width / 2
        height: width
        radius: width / 2
        color: dot.tone
    }
}
