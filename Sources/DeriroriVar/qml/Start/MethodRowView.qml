import QtQuick
import Voze

// One way to connect: a dot, the title with its trait, why it is or is not ready, and, while
// it is not, the "怎么连" link to its help page.
Rectangle {
    id: row
    required property StartPageModel startModel
    required property string key
    required property string title
    required property string trait
    required property bool lit
    required property string why
    required property string help

    objectName: "start-method-" + key
    implicitHeight: content.implicitHeight + 18
    radius: 10
    color: lit ? StartColors.cardOn : StartColors.card
    border.width: 1
    border.color: lit ? StartColors.litEdge : StartColors.edge

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            objectName: "start-dot-" + row.key
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            radius: 4.5
            color: row.lit ? StartColors.green : StartColors.dim
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 21 - (link.visible ? link.width + 12 : 0)
            spacing: 2
            Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.bold: true
                    color: row.lit ? StartColors.white : StartColors.gray
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.trait
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: row.lit ? StartColors.cyan : StartColors.dim
                }
            }
            Text {
                objectName: "start-why-" + row.key
                width: parent.width
                text: row.why
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: row.lit ? StartColors.green : StartColors.dim
            }
        }
        Text {
            id: link
            objectName: "start-help-" + row.key
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.lit
            text: "怎么连"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.underline: true
            color: StartColors.cyan
            Accessible.role: Accessible.Link
            Accessible.name: text
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.startModel.help(row.help)
            }
        }
    }
}
