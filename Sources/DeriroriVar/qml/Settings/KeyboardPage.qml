import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The keyboard tab of the settings window: a fixed keyboard card, the shortcut rows (click a
// key, then press the new key), the last assignment's note and the guide buttons.
ColumnLayout {
    id: page
    objectName: "KeyboardPage"
    required property SessionStore session
    required property SettingsViewState view
    // The system orange; the board palette has none.
    readonly property color orange: "#ff9500"
    spacing: 10

    KeyboardPageModel {
        id: keyboard
        session: page.session
    }

    PageCard {
        objectName: "KeyboardStatusCard"
        PageHeadline { text: "物理外设连接状态" }
        PageCaption {
            objectName: "KeyboardStatusCaption"
            text: keyboard.caption
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Rectangle {
                objectName: "KeyboardStatusDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: keyboard.hasKeyboard ? DeskChrome.green : DeskChrome.muted
            }
            Text {
                objectName: "KeyboardStatusLine"
                Layout.fillWidth: true
                text: keyboard.keyboardLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: DeskChrome.text
            }
        }
    }

    PageHeadline { text: "自定义快捷键" }
    PageCaption { text: "点右边的按键名，再按下新键。" }

    Text {
        objectName: "ShortcutCapturePrompt"
        Layout.fillWidth: true
        visible: page.view.capturing !== ""
        text: keyboard.capturePrompt(page.view.capturing)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.bold: true
        color: DeskChrome.cyan
    }

    Repeater {
        model: keyboard.groups
        delegate: ColumnLayout {
            id: group
            required property var modelData
            required property int index
            Layout.fillWidth: true
            spacing: 6

            Text {
                objectName: "ShortcutGroup" + group.index
                Layout.fillWidth: true
                text: group.modelData.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: DeskChrome.text
            }

            Repeater {
                model: group.modelData.rows
                delegate: ColumnLayout {
                    id: row
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            objectName: "ShortcutTitle-" + row.modelData.action
                            Layout.fillWidth: true
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: DeskChrome.text
                        }
                        Button {
                            objectName: "ShortcutKey-" + row.modelData.action
                            Layout.minimumWidth: 96
                            text: row.modelData.key
                            onClicked: page.view.capturing = row.modelData.action
                        }
                    }
                    PageCaption {
                        objectName: "ShortcutDetail-" + row.modelData.action
                        text: row.modelData.detail
                    }
                }
            }
        }
    }

    Text {
        objectName: "ShortcutNote"
        Layout.fillWidth: true
        visible: text !== ""
        text: page.session.sheets.shortcutNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: page.orange
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Button {
            objectName: "ShortcutRestore"
            text: "恢复默认快捷键"
            onClicked: page.view.restoreShortcuts()
        }
        Button {
            objectName: "SettingsKeyboardPairingGuide"
            text: "打开蓝牙键盘配对向导 (F3)"
            onClicked: keyboard.openPairingGuide()
        }
        Button {
            objectName: "KeyboardHelpGuide"
            text: keyboard.helpTitle
            onClicked: keyboard.openHelp()
        }
    }

    KeyCatcher {
        objectName: "ShortcutCatcher"
        active: page.view.capturing !== ""
        onKey: (token) => { page.view.capturing = keyboard.keyCaught(page.view.capturing, token) }
    }
}
