import QtQuick
import Voze

// The title's 18 x 18 mark: an upward cyan triangle. Hidden from accessibility.
Canvas {
    implicitWidth: 18
    implicitHeight: 18
    Accessible.ignored: true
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
