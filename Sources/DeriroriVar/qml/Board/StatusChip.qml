import QtQuick
import Voze

// A small rounded status label: one line of 10-point semibold text, 6 of padding each side,
// 20 high, filled and outlined. A chip given less room than its text cuts the text short.
Rectangle {
    id: chip
    property string text
    property color fill: DeskChrome.pill
    property color stroke: DeskChrome.border
    property color foreground: DeskChrome.text
    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 8
    color: fill
    border.color: stroke
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        x: 6
        width: chip.width - 12
        text: chip.text
        textFormat: Text.PlainText
        color: chip.foreground
        font.pixelSize: 10
        font.weight: Font.DemiBold
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
    }
}
