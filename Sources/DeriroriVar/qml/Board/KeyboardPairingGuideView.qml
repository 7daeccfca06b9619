import QtQuick
import QtQuick.Layouts
import Voze

// The Bluetooth keyboard pairing guide (F3): the fixed steps of pairing a keyboard with the
// computer, and the way to the keyboard page of the settings window. Esc closes it.
Item {
    id: sheet
    objectName: "KeyboardPairingGuideSheet"
    required property SessionStore session
    implicitWidth: 520
    implicitHeight: 340
    focus: true
    Keys.onEscapePressed: guides.closeKeyboardGuide()

    BoardGuides {
        id: guides
        session: sheet.session
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Text {
            objectName: "KeyboardGuideTitle"
            Layout.fillWidth: true
            text: "蓝牙 / 外接键盘配对向导 (F3)"
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 17
            font.bold: true
        }

        RowLayout {
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: DeskChrome.green
            }
            Text {
                objectName: "KeyboardGuideStatus"
                text: "当前驱动状态：已就绪（" + "Generic Physical Keyboard" + "）"
                textFormat: Text.PlainText
                color: DeskChrome.green
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        Text {
            Layout.fillWidth: true
            text: "系统蓝牙配对步骤："
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 13
            font.bold: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [
                    "1. 打开电脑的「设置」→「蓝牙」，确认蓝牙已开启。",
                    "2. 将外接蓝牙键盘推入配对状态（通常长按 Fn + 蓝牙配对键至指示灯快闪）。",
                    "3. 在设备列表中点击连接键盘，按提示完成配对。",
                    "4. 连接后快捷键即刻生效：空格解答、回车问答、左 Super/左 Alt 说话、F8 静音、F1 提示表、F2 控制中心、F3 本向导。"
                ]
                Text {
                    required property string modelData
                    required property int index
                    objectName: "KeyboardGuideStep" + (index + 1)
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: DeskChrome.text
                    font.pixelSize: 13
                }
            }
        }

        RowLayout {
            spacing: 10
            PillButton {
                objectName: "KeyboardGuideClose"
                title: "我知道了 (Esc)"
                onClicked: guides.closeKeyboardGuide()
            }
            PillButton {
                objectName: "KeyboardGuideSettings"
                title: "前往快捷键设置"
                onClicked: guides.openKeyboardSettings()
            }
        }

        Item { Layout.fillHeight: true }
    }
}
