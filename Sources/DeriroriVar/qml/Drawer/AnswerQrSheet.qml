import QtQuick
import QtQuick.Layouts
import Voze
import "../Board"

// The sheet the board shows while a tutor is asked to approve one answer: the request message,
// this question's QR code on a white tile, the hint and "关闭", which gives the request up. It
// holds nothing of its own and follows the session's code.
Rectangle {
    id: sheet
    objectName: "AnswerQrSheetView"
    required property SessionStore session
    // No narrower than 420; longer texts wrap and the sheet grows in height.
    implicitWidth: 420
    implicitHeight: column.implicitHeight + 40
    color: Qt.rgba(0.059, 0.09, 0.165, 1)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        anchors.topMargin: 20
        anchors.bottomMargin: 20
        spacing: 14

        Text {
            objectName: "AnswerQrMessage"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: sheet.width - 44
            text: code.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Qt.rgba(0.973, 0.98, 0.988, 1)
        }
        Rectangle {
            objectName: "AnswerQrTile"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 260
            Layout.preferredHeight: 260
            radius: 12
            color: "white"

            AnswerQrImage {
                id: code
                objectName: "AnswerQrImage"
                session: sheet.session
                visible: present
                anchors.fill: parent
                anchors.margins: 16
            }
            Text {
                objectName: "AnswerQrMissing"
                visible: !code.present
                anchors.fill: parent
                anchors.margins: 16
                text: "二维码未能生成"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                color: DeskChrome.muted
            }
        }
        Text {
            objectName: "AnswerQrHint"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: sheet.width - 44
            text: "这个码只对应这一题。导师扫开后确认，即可授权。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            color: Qt.rgba(0.796, 0.835, 0.882, 1)
        }
        PillButton {
            objectName: "AnswerQrClose"
            Layout.alignment: Qt.AlignHCenter
            title: "关闭"
            onClicked: code.close()
        }
    }
}
