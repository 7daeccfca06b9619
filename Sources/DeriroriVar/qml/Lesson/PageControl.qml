import QtQuick
import Voze

// One footer control of the lesson page: its title in a rounded cyan-edged button; a tap acts
// only while it is enabled.
Rectangle {
    id: control
    required property string title
    required property color fill
    property bool active: true
    signal act()

    implicitHeight: 28
    radius: 8
    color: fill
    border.color: DeskChrome.cyan
    border.width: 1
    opacity: active ? 1 : 0.35

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (control.active) control.act()

    Text {
        anchors.centerIn: parent
        text: control.title
        textFormat: Text.PlainText
        color: DeskChrome.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    MouseArea {
        anchors.fill: parent
        onClicked: if (control.active) control.act()
    }
}
