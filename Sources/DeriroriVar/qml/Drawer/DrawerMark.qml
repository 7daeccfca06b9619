import QtQuick
import Voze

// The title's 18 x 18 mark: the brand logo in a circle, or an upward cyan triangle while the
// app has no logo. Hidden from accessibility.
Item {
    implicitWidth: 18
    implicitHeight: 18
    Accessible.ignored: true

    BrandMark {
        id: logo
        objectName: "ChatDrawerLogo"
        anchors.fill: parent
        cornerRatio: 0.5
        visible: found
    }

    Canvas {
        objectName: "ChatDrawerTriangle"
        anchors.fill: parent
        visible: !logo.found
        onPaint: {
            const g = getContext("2d")
            g.reset()
            g.fillStyle = DeskChrome.cyan
            g.beginPath()
            g.moveTo(width / 2, 0)
            g.lineTo(width, height)
            g.lineTo(0, height)
            g.closePath()
            g.fill()
        }
    }
}
