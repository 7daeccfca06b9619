import QtQuick
import QtQuick.Layouts
import Voze

// The Bluetooth keyboard pairing guide (F3): whether a keyboard is there, the steps of pairing
// one with the computer as this desk takes its keys, and the way to the keyboard page of the
// settings window. Esc closes it.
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

    KeyboardPageModel {
        id: keyboard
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
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: keyboard.hasKeyboard ? DeskChrome.green : DeskChrome.muted
            }
            Text {
                objectName: "KeyboardGuideStatus"
                Layout.fillWidth: true
                text: keyboard.pairingStatus
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: keyboard.hasKeyboard ? DeskChrome.green : DeskChrome.text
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
                model: keyboard.pairingSteps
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
