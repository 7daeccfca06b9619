import QtQuick
import Voze

// The top bar's rounded text button: one line of 13-point text (bold or medium), 32 high,
// filled and outlined with radius 12. Without a fixed width it is its title plus 14 each
// side; with one (fixedWidth >= 0) that width is the whole button and the title is centred in
// it, cut short when it does not fit. A disabled one is drawn at half strength and takes no clicks.
Rectangle {
    id: pill
    property string title
    property color fill: DeskChrome.pill
    property color stroke: DeskChrome.border
    property color foreground: DeskChrome.text
    property real fixedWidth: -1
    property bool bold: false
    signal clicked()

    readonly property real sidePadding: fixedWidth >= 0 ? 0 : 14
    implicitWidth: fixedWidth >= 0 ? fixedWidth : label.implicitWidth + 2 * sidePadding
    implicitHeight: 32
    radius: 12
    color: fill
    border.color: stroke
    border.width: 1
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (pill.enabled) pill.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - 2 * pill.sidePadding)
        text: pill.title
        textFormat: Text.PlainText
        color: pill.foreground
        font.pixelSize: 13
        font.weight: pill.bold ? Font.Bold : Font.Medium
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
    }

    MouseArea {
        anchors.fill: parent
        onClicked: pill.clicked()
    }
}
