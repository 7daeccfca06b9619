import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The weekly key card on the voice-and-models page: where the gateway is, which model it
// answers with, whether a weekly key is held (green) or not (muted), and "重新申请", which asks
// the service for a fresh one now. Rules live in SystemFallbackCardState.
Rectangle {
    id: card
    objectName: "SystemFallbackCard"
    required property SessionStore session
    property SettingsViewState view
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: DeskChrome.card
    border.width: 1
    border.color: DeskChrome.border

    SystemFallbackCardState {
        id: weekly
        session: card.session
    }

    component Labeled: RowLayout {
        id: row
        property string label
        property string value
        Layout.fillWidth: true
        spacing: 8
        Text {
            Layout.alignment: Qt.AlignBaseline
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DeskChrome.text
        }
        TextEdit {
            objectName: row.objectName + "Value"
            Layout.alignment: Qt.AlignBaseline
            Layout.fillWidth: true
            text: row.value
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            color: DeskChrome.text
            selectionColor: DeskChrome.green
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: "系统保底（可恢复 · 周更 Key）"
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: DeskChrome.text
        }
        Text {
            Layout.fillWidth: true
            text: "顶部系统保底由网关提供。Key 一周有效，启动后、打开本页和登录后预先取好。问答发送前只看本机 Key，不在发送时现签。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: DeskChrome.muted
        }
        Labeled {
            objectName: "SystemFallbackBase"
            label: "网址"
            value: weekly.gatewayBase
        }
        Labeled {
            objectName: "SystemFallbackModel"
            label: "模型"
            value: weekly.model
        }
        Text {
            objectName: "SystemKeyStatus"
            Layout.fillWidth: true
            text: weekly.statusText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: weekly.missing ? DeskChrome.muted : DeskChrome.greenText
        }
        Button {
            id: refresh
            objectName: "SystemKeyRefresh"
            text: "重新申请"
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "向服务器重新申请一周有效的系统保底 API Key"
            ToolTip.delay: 500
            onClicked: weekly.refresh()
        }
    }
}
