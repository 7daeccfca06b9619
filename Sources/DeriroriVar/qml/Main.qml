import QtQuick
import QtQuick.Window
import Voze
import "Board"

// The desk window: the board over the one session, titled "voze v<version>", at least
// 1100 x 720; its appearance boots the session (the first of the three boot calls wins).
Window {
    id: window
    objectName: "board"
    required property SessionStore session
    title: DeskTitle.text
    width: 1100
    height: 720
    minimumWidth: 1100
    minimumHeight: 720
    visible: true
    color: DeskChrome.bg

    Component.onCompleted: session.boot("appear")

    BoardView {
        anchors.fill: parent
        session: window.session
    }
}
