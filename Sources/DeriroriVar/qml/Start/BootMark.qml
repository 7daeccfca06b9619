import QtQuick

// The boot page's mark drawn by the desk itself, so that the animation plays from the window's
// first frame while the web engine is still coming up: two rings that open out and settle,
// then the name. Its times, sizes and colours are those of "boot_animation.html", which takes
// over from where this one is. It plays from when playing comes up.
Item {
    id: mark
    objectName: "BootMark"
    property bool playing: false
    implicitWidth: 220
    implicitHeight: 220

    component Ring: Rectangle {
        id: ring
        property int delay: 0
        property bool playing: false
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        opacity: 0
        scale: 0.6

        SequentialAnimation {
            running: ring.playing
            PauseAnimation { duration: ring.delay }
            ParallelAnimation {
                NumberAnimation { target: ring; property: "scale"; to: 1; duration: 1400; easing.type: Easing.OutQuad }
                SequentialAnimation {
                    NumberAnimation { target: ring; property: "opacity"; to: 1; duration: 560; easing.type: Easing.OutQuad }
                    NumberAnimation { target: ring; property: "opacity"; to: 0.15; duration: 840; easing.type: Easing.OutQuad }
                }
            }
        }
    }

    Ring {
        objectName: "BootMarkRing"
        playing: mark.playing
        border.color: Qt.rgba(56 / 255, 242 / 255, 1, 0.85)
    }
    Ring {
        delay: 250
        playing: mark.playing
        border.color: Qt.rgba(1, 122 / 255, 47 / 255, 0.8)
    }

    Column {
        id: word
        objectName: "BootMarkWord"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 8
        spacing: 6
        opacity: 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "voze"
            textFormat: Text.PlainText
            color: "#38f2ff"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 56
            font.bold: true
            font.letterSpacing: 4
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "书桌伴学"
            textFormat: Text.PlainText
            color: "#94a3b8"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 16
        }

        SequentialAnimation {
            running: mark.playing
            PauseAnimation { duration: 350 }
            ParallelAnimation {
                NumberAnimation { target: word; property: "opacity"; to: 1; duration: 900; easing.type: Easing.OutQuad }
                NumberAnimation { target: word; property: "anchors.verticalCenterOffset"; to: 0; duration: 900; easing.type: Easing.OutQuad }
            }
        }
    }
}
