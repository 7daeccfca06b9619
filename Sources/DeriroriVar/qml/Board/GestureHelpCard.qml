import QtQuick
import QtQuick.Controls
import Voze

// The phone touch-pad's help card: title, the full help text and a close button, white on a
// dark glass, at most 420 wide.
Rectangle {
    id: card
    objectName: "GestureHelpCard"
    required property SessionStore session
    property BoardViewState board: parent && parent.state ? parent.state : null

    implicitWidth: Math.min(420, Math.max(title.implicitWidth, body.implicitWidth, close.implicitWidth) + 32)
    implicitHeight: content.implicitHeight + 32
    width: implicitWidth
    height: implicitHeight
    radius: 12
    clip: true
    color: Qt.rgba(0, 0, 0, 0.72)

    BoardHintState {
        id: hintState
        board: card.board
    }

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8

        Text {
            id: title
            text: hintState.helpTitle
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            id: body
            width: parent.width
            text: hintState.helpBody
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Button {
            id: close
            objectName: "GestureHelpClose"
            text: "关闭"
            onClicked: hintState.closeGestureHelp()
        }
    }
}
