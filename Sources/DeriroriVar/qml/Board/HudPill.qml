import QtQuick
import Voze

// A top-bar pill drawn from its face: {text, fill, stroke, foreground, bold, width}.
PillButton {
    property var face: ({})
    title: face.text || ""
    fill: face.fill || DeskChrome.pill
    stroke: face.stroke || DeskChrome.border
    foreground: face.foreground || DeskChrome.text
    bold: face.bold || false
    fixedWidth: face.width === undefined ? -1 : face.width
}
