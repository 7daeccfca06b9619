import QtQuick

// The boot page's mark drawn by the desk itself, so that the animation plays from the window's
// first frame while the web engine is still coming up: two rings that open out and settle,
// then the name. Its times, sizes and colours are those of "boot_animation.html", which takes
// over from where this one is. Animators only: they start with the first frame the window
// renders and keep playing on the render thread while the desk's start still holds the main
// thread.
Item {
    id: mark
    objectName: "BootMark"
    implicitWidth: 220
    implicitHeight: 220

    component Ring: Rectangle {
        id: ring
        property int delay: 0
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        opacity: 0
        scale: 0.6

        SequentialAnimation {
            running: true
            // Held unseen; an animator, not a pause, so the whole run stays on the render thread.
            OpacityAnimator { target: ring; from: 0; to: 0; duration: ring.delay }
            ParallelAnimation {
                ScaleAnimator { target: ring; from: 0.6; to: 1; duration: 1400; easing.type: Easing.OutQuad }
                SequentialAnimation {
                    OpacityAnimator { target: ring; from: 0; to: 1; duration: 560; easing.type: Easing.OutQuad }
                    OpacityAnimator { target: ring; from: 1; to: 0.15; duration: 840; easing.type: Easing.OutQuad }
                }
            }
        }
    }

    Ring {
        objectName: "BootMarkRing"
        border.color: Qt.rgba(56 / 255, 242 / 255, 1, 0.85)
    }
    Ring {
        delay: 250
        border.color: Qt.rgba(1, 122 / 255, 47 / 255, 0.8)
    }

    // The name rises 8 into place as it comes in.
    Item {
        id: word
        objectName: "BootMarkWord"
        width: parent.width
        height: parent.height
        y: 8
        opacity: 0

        Column {
            anchors.centerIn: parent
            spacing: 6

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
        }

        SequentialAnimation {
            running: true
            OpacityAnimator { target: word; from: 0; to: 0; duration: 350 }
            ParallelAnimation {
                OpacityAnimator { target: word; from: 0; to: 1; duration: 900; easing.type: Easing.OutQuad }
                YAnimator { target: word; from: 8; to: 0; duration: 900; easing.type: Easing.OutQuad }
            }
        }
    }
}
