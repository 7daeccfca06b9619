import QtQuick
import Voze

// The one-line hint at the bottom of the board: up to two centred lines in a capsule, with a
// "✕" that closes a grading notice. The board caps its width; its natural width is one line.
Rectangle {
    id: hint
    objectName: "HudHint"
    required property SessionStore session
    property BoardViewState board: parent && parent.state ? parent.state : null
    readonly property BoardHintState hints: hintState

    readonly property real closeRoom: hintState.dismissable ? 8 + 20 : 0
    implicitWidth: line.implicitWidth + 36 + closeRoom
    implicitHeight: Math.max(34, line.height + 8)
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: DeskChrome.panel
    border.color: DeskChrome.border
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: hintState.hintText

    BoardHintState {
        id: hintState
        board: hint.board
    }

    Row {
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            id: line
            objectName: "HudHintText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, hint.width - 36 - hint.closeRoom)
            text: hintState.hintText
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }

        Item {
            objectName: "HudHintClose"
            visible: hintState.dismissable
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: "关掉这条提示"
            Accessible.onPressAction: hintState.dismissHint()

            Text {
                anchors.centerIn: parent
                text: "✕"
                textFormat: Text.PlainText
                color: DeskChrome.muted
                font.pixelSize: 11
                font.weight: Font.Bold
            }
            MouseArea {
                anchors.fill: parent
                onClicked: hintState.dismissHint()
            }
        }
    }
}
