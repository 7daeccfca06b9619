import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The support card, last on the system page: the administrator's address, one line of message
// and its send button, and the result under them. Rules live in SupportCardState.
SystemCardFrame {
    id: card
    required property SupportCardState support
    required property string title
    objectName: "SupportFeedbackCard"

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.bold: true
            color: "white"
        }
        Text {
            objectName: "SupportAdminEmail"
            text: card.support.adminEmail
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Qt.rgba(0.376, 0.647, 0.98, 1)
        }
        Item { Layout.fillWidth: true }
    }
    Text {
        Layout.fillWidth: true
        text: card.support.intro
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.muted
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextField {
            objectName: "SupportFeedbackInput"
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            leftPadding: 10
            rightPadding: 10
            topPadding: 6
            bottomPadding: 6
            placeholderText: card.support.placeholder
            placeholderTextColor: DeskChrome.muted
            color: DeskChrome.text
            font.pixelSize: 13
            text: card.support.draft
            onTextEdited: card.support.draft = text
            background: Rectangle {
                radius: 6
                color: Qt.rgba(0.059, 0.09, 0.165, 1)
                border.width: 1
                border.color: DeskChrome.border
            }
        }
        AbstractButton {
            id: send
            objectName: "SupportFeedbackSend"
            text: card.support.buttonTitle
            enabled: !card.support.sending
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            onClicked: card.support.send()
            contentItem: Text {
                text: send.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 6
                color: Qt.rgba(0.063, 0.725, 0.506, 0.85)
                opacity: send.enabled ? 1 : 0.6
            }
        }
        Item { Layout.fillWidth: true }
    }
    Text {
        objectName: "SupportFeedbackStatus"
        visible: card.support.status !== ""
        Layout.fillWidth: true
        text: card.support.status
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        font.weight: card.support.neutral ? Font.Normal : Font.DemiBold
        color: card.support.statusColor
    }
}
