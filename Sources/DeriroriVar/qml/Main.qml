import QtQuick
import QtQuick.Window
import Voze
import "Board"

Window {
    id: board
    objectName: "board"
    required property SessionStore session
    title: "voze"
    width: 1100
    height: 720
    minimumWidth: 1100
    minimumHeight: 720
    visible: true
    color: "#101418"

    Component.onCompleted: session.boot("appear")

    Text {
        objectName: "boardPlaceholder"
        anchors.centerIn: parent
        text: "voze"
        textFormat: Text.PlainText
        color: "#e8eef2"
        font.pixelSize: 32
    }

    Text {
        objectName: "statusLine"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 16
        text: board.session.chat.statusLine + " · " + board.session.link.linkStatus
        textFormat: Text.PlainText
        color: "#9fb0bc"
        font.pixelSize: 14
    }

    GestureClipNoteView {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 96
        text: board.session.hands.gestureClipNote
    }

    MultiShotStripOverlay {
        session: board.session
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 44
        width: Math.min(implicitWidth, parent.width - 32)
    }
}
