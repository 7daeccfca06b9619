import QtQuick
import Voze

// The drawer's small chip: 12-point text on the pill fill with a slate outline, radius 8; a
// disabled chip is drawn at 0.4 and does not react.
Rectangle {
    id: chip
    property string title
    property bool disabled: false
    property color foreground: DeskChrome.text
    property color stroke: Qt.rgba(0.2, 0.255, 0.333, 1)
    property int strokeWidth: 1
    property bool bold: false
    signal clicked()

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 8
    color: DeskChrome.pill
    border.color: stroke
    border.width: strokeWidth
    opacity: disabled ? 0.4 : 1
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (!chip.disabled) chip.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.title
        textFormat: Text.PlainText
        color: chip.foreground
        font.pixelSize: 12
        font.bold: chip.bold
    }

    MouseArea {
        anchors.fill: parent
        enabled: !chip.disabled
        onClicked: chip.clicked()
    }
}
