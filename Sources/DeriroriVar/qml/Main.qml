import QtQuick
import QtQuick.Window

Window {
    id: board
    objectName: "board"
    title: "voze"
    width: 1100
    height: 720
    minimumWidth: 1100
    minimumHeight: 720
    visible: true
    color: "#101418"

    Text {
        objectName: "boardPlaceholder"
        anchors.centerIn: parent
        text: "voze"
        textFormat: Text.PlainText
        color: "#e8eef2"
        font.pixelSize: 32
    }
}
