import QtQuick
import QtQuick.Layouts
import Voze

// A grid of cards, one per choice ({id, title, detail}); the card whose id is selectedID is
// green. A press only reports the id: the owner decides what changes and passes the new
// selection back in.
GridLayout {
    id: grid
    property int columnCount: 2
    property var choices: []
    property string selectedID
    signal picked(string id)

    columns: Math.max(1, grid.columnCount)
    columnSpacing: 8
    rowSpacing: 8
    Layout.fillWidth: true

    Repeater {
        model: grid.choices
        delegate: Rectangle {
            id: cardItem
            required property var modelData
            readonly property bool on: modelData.id === grid.selectedID
            objectName: "picture-choice-" + modelData.id
            // Equal flexible columns: every card asks for the same width and takes its share.
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 0
            Layout.preferredHeight: Math.max(42, lines.implicitHeight + 16)
            radius: 8
            color: on ? DeskChrome.greenBg : DeskChrome.card
            border.width: on ? 1.5 : 1
            border.color: on ? DeskChrome.green : DeskChrome.border
            Accessible.role: Accessible.Button
            Accessible.name: modelData.title

            ColumnLayout {
                id: lines
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 2

                Text {
                    Layout.fillWidth: true
                    text: cardItem.modelData.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    font.weight: cardItem.on ? Font.Bold : Font.Medium
                    color: cardItem.on ? DeskChrome.greenText : DeskChrome.text
                }
                Text {
                    Layout.fillWidth: true
                    visible: cardItem.modelData.detail !== ""
                    text: cardItem.modelData.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: cardItem.on ? DeskChrome.greenText : DeskChrome.muted
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: grid.picked(cardItem.modelData.id)
            }
        }
    }
}
