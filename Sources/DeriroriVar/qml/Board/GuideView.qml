import QtQuick
import QtQuick.Layouts
import Voze

// The cheat sheet of keys, mouse and hand gestures (F1). Its button and Esc close it.
Item {
    id: sheet
    objectName: "GuideView"
    required property SessionStore session
    implicitWidth: 520
    implicitHeight: 420
    focus: true
    Keys.onEscapePressed: guides.closeGuide()

    BoardGuides {
        id: guides
        session: sheet.session
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 10

        Text {
            objectName: "GuideTitle"
            Layout.fillWidth: true
            text: "快捷键与空间手势"
            textFormat: Text.PlainText
            color: DeskChrome.text
            font.pixelSize: 17
        }

        Repeater {
            model: [
                "空格：解答当前题目",
                "回车：打开问答。正在听的时候改为发送",
                "按住空格左边的键录音，松开就发送。键盘上是左边的 Super（Windows 徽标）键，也可以按左 Alt。",
                "F1：快捷键提示表。F2：控制中心（设置）。F8：全局静音。F9：刚才误触（再按撤销）。Shift+F9：该出框没出。Esc：取消、收起，或退出全屏。F11：全屏。F9 不用按 fn",
                "1 / 2 / 3：按钮已收起。按键不再切换，回答始终不给最终答案。",
                "鼠标左键在卷面上拖出长方形，宽和高都要过一点，松开就选中这道题。鼠标和手势画的框松开就交出去，不能再拖动；自动切出的题框可以拖动，拖四角和四边的方块可以改大小。按 Esc 取消这次拖动。点一下空白处收起问答。",
                "手势只用双手捏合画框。伸食指只瞄准；两手捏合，角是两只食指尖，松开定框。停播用 Esc 或 R。"
            ]
            Text {
                required property string modelData
                required property int index
                objectName: "GuideRow" + index
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: DeskChrome.text
                font.pixelSize: 13
            }
        }

        PillButton {
            objectName: "GuideClose"
            title: "我知道了 (Esc)"
            onClicked: guides.closeGuide()
        }

        Item { Layout.fillHeight: true }
    }
}
