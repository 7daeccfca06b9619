import QtQuick
import Voze

// The dictation card: the voice card's title, the live transcript while listening, and the
// send and cancel buttons (their keys belong to the session's key handling, not to them).
Rectangle {
    id: card
    objectName: "ListenCard"
    required property SessionStore session
    property BoardViewState board: parent && parent.state ? parent.state : null

    implicitWidth: 360
    implicitHeight: content.implicitHeight + 48
    width: implicitWidth
    height: implicitHeight
    radius: 20
    color: DeskChrome.panel
    border.color: DeskChrome.cyanBorder
    border.width: 2

    BoardHintState {
        id: hintState
        board: card.board
    }

    Column {
        id: content
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 8

        Text {
            objectName: "VoiceListenTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.session.voice.voiceCardTitle
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "VoiceListenSubtitle"
            visible: hintState.subtitleShown
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.session.voice.voiceSubtitle
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            Repeater {
                model: [{"title": "发送问答 (Enter)", "send": true, "ident": "VoiceListenSend"},
                        {"title": "取消 (Esc)", "send": false, "ident": "VoiceListenCancel"}]
                delegate: Text {
                    required property var modelData
                    objectName: modelData.ident
                    text: modelData.title
                    textFormat: Text.PlainText
                    color: DeskChrome.text
                    font.pixelSize: 13
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: hintState.finishVoice(modelData.send)
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        onClicked: hintState.finishVoice(modelData.send)
                    }
                }
            }
        }
    }
}
