import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze
import "../Board"

// The first-run sheet that asks for the DeepSeek key: the key goes into a masked field,
// "测试并保存" has the session test and keep it (the session closes the sheet when it works),
// and the note under the field shows the outcome. "以后再说" closes it at once, even mid-test.
Rectangle {
    id: sheet
    objectName: "first-run-key-dialog"
    required property SessionStore session
    implicitWidth: 460
    implicitHeight: column.implicitHeight + 40
    color: DeskChrome.bg

    FirstRunKeySheetState {
        id: state
        session: sheet.session
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: "配置大模型（首次使用）"
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.bold: true
            color: DeskChrome.text
        }
        Text {
            objectName: "first-run-key-explanation"
            Layout.fillWidth: true
            text: state.explanation
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: DeskChrome.text
        }
        TextField {
            objectName: "firstrun-model-key-field"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: state.placeholder
            placeholderTextColor: DeskChrome.muted
            color: DeskChrome.text
            enabled: !state.busy
            text: state.key
            onTextEdited: state.key = text
            background: Rectangle {
                radius: 6
                color: DeskChrome.card
                border.width: 1
                border.color: DeskChrome.border
            }
        }
        Text {
            objectName: "first-run-key-status"
            visible: state.note !== ""
            Layout.fillWidth: true
            text: state.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: DeskChrome.amberText
        }
        RowLayout {
            Layout.fillWidth: true
            PillButton {
                objectName: "firstrun-model-key-skip"
                title: "以后再说"
                onClicked: state.skip()
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "firstrun-model-key-save"
                title: "测试并保存"
                enabled: !state.busy
                onClicked: state.testAndSave()
            }
        }
    }
}
