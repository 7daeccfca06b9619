import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The checkup tab of the settings window: the start button, the computer's rows, the phone's
// rows and, once every row is settled, the summary. Each row: title, status chip, detail and,
// for a problem with a help page, "查看办法".
ColumnLayout {
    id: page
    objectName: "CheckupPage"
    required property SessionStore session
    required property SettingsViewState view
    spacing: 8

    CheckupPageModel {
        id: checkup
        session: page.session
    }

    component CheckRowView: ColumnLayout {
        id: row
        required property var modelData
        objectName: "checkup-row-" + modelData.id
        Layout.fillWidth: true
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "checkup-title-" + row.modelData.id
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                text: row.modelData.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: DeskChrome.text
            }
            Rectangle {
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: chipText.implicitWidth + 16
                implicitHeight: chipText.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(row.modelData.color.r, row.modelData.color.g, row.modelData.color.b, 0.22)
                Text {
                    id: chipText
                    objectName: "checkup-status-" + row.modelData.id
                    anchors.centerIn: parent
                    text: row.modelData.status
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.bold: true
                    color: row.modelData.color
                }
            }
        }
        Text {
            objectName: "checkup-detail-" + row.modelData.id
            Layout.fillWidth: true
            text: row.modelData.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: DeskChrome.muted
        }
        AbstractButton {
            id: helpButton
            objectName: "CheckupHelp-" + row.modelData.id
            visible: row.modelData.help !== ""
            text: "查看办法"
            onClicked: checkup.openHelp(row.modelData.help)
            contentItem: Text {
                text: helpButton.text
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.bold: true
                color: DeskChrome.cyan
            }
            background: Item {}
        }
    }

    MacTextButton {
        ident: "CheckupStart"
        title: checkup.buttonTitle
        enabled: !checkup.busy
        run: () => checkup.run()
    }
    Text {
        objectName: "CheckupNotRun"
        visible: !checkup.ran
        text: "待检测"
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: DeskChrome.muted
    }

    Text {
        Layout.fillWidth: true
        text: "电脑类检测"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.bold: true
        color: DeskChrome.text
    }
    Repeater {
        model: checkup.computerRows
        delegate: CheckRowView {}
    }

    Text {
        Layout.fillWidth: true
        text: "手机类检测"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.bold: true
        color: DeskChrome.text
    }
    Repeater {
        model: checkup.phoneRows
        delegate: CheckRowView {}
    }

    Text {
        objectName: "CheckupSummary"
        visible: checkup.finished
        text: checkup.summary
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: DeskChrome.text
    }
}
