import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The mode card on the desk board: a result toast alone, or a title, a caption and one
// button per choice. Dark, at most 420 wide, rounded.
Rectangle {
    id: view
    required property ModeMenuCard card
    objectName: "ModeMenuCard"
    implicitWidth: Math.min(420, content.implicitWidth + 32)
    implicitHeight: content.implicitHeight + 32
    width: implicitWidth
    height: implicitHeight
    radius: 12
    clip: true
    color: Qt.rgba(0, 0, 0, 0.82)

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: view.width - 32
        spacing: 10

        Label {
            objectName: "ModeMenuToast"
            visible: view.card.isToast
            Layout.maximumWidth: 388
            Layout.fillWidth: true
            text: view.card.toast
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 17
            font.bold: true
        }
        Label {
            objectName: "ModeMenuTitle"
            visible: !view.card.isToast
            text: view.card.title
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 17
            font.bold: true
        }
        Label {
            objectName: "ModeMenuCaption"
            visible: !view.card.isToast
            Layout.maximumWidth: 388
            Layout.fillWidth: true
            text: view.card.caption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 13
        }
        Repeater {
            model: view.card.isToast ? [] : view.card.buttons
            // A filled, bordered button that reads on the dark card.
            delegate: Button {
                id: choice
                required property var modelData
                objectName: "ModeMenu-" + modelData.id
                text: modelData.title
                onClicked: view.card.press(modelData.id)
                contentItem: Text {
                    text: choice.text
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 88
                    implicitHeight: 30
                    radius: 6
                    color: choice.down ? "#1f62c7" : "#2d7ff9"
                    border.color: "#8fb8ff"
                }
            }
        }
    }
}
