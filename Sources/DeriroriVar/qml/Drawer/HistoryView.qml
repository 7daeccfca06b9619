import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze
import "../Board"

// The sheet of earlier conversations: the count, one row per conversation (a tick box and the
// title, date and first two lines, which open it in full below the list), the path of the last
// export, and "导出" and "关闭". Its ticks, the open one and the path last as long as the sheet.
Rectangle {
    id: sheet
    objectName: "HistoryView"
    required property SessionStore session
    readonly property color lightText: Qt.rgba(0.973, 0.98, 0.988, 1)

    implicitWidth: 560
    implicitHeight: 640
    color: Qt.rgba(0.059, 0.09, 0.165, 1)

    HistorySheetState {
        id: history
        session: sheet.session
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Text {
            objectName: "HistoryTitle"
            text: "以前的对话"
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: sheet.lightText
        }
        Text {
            objectName: "HistoryCount"
            text: history.countLine
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: sheet.lightText
        }

        ListView {
            id: list
            objectName: "HistoryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: history.rows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                required property var modelData
                readonly property bool picked: history.picked.indexOf(modelData.id) >= 0
                objectName: "HistoryRow-" + modelData.id
                width: list.width
                implicitHeight: line.implicitHeight + 12
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.04)

                RowLayout {
                    id: line
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 6
                    spacing: 8

                    Text {
                        objectName: "HistoryTick"
                        Layout.alignment: Qt.AlignTop
                        text: row.picked ? "☑" : "☐"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        color: sheet.lightText
                        Accessible.role: Accessible.CheckBox
                        Accessible.checked: row.picked
                        Accessible.onPressAction: history.toggle(row.modelData.id)
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -4
                            cursorShape: Qt.PointingHandCursor
                            onClicked: history.toggle(row.modelData.id)
                        }
                    }
                    Column {
                        objectName: "HistoryOpen"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        Accessible.role: Accessible.Button
                        Accessible.name: row.modelData.title
                        Accessible.onPressAction: history.open(row.modelData.id)
                        Text {
                            objectName: "HistoryRowTitle"
                            width: parent.width
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: sheet.lightText
                        }
                        Text {
                            objectName: "HistoryRowDate"
                            width: parent.width
                            text: row.modelData.when
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: DeskChrome.muted
                        }
                        Text {
                            objectName: "HistoryRowBody"
                            width: parent.width
                            text: row.modelData.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: DeskChrome.muted
                        }
                        TapHandler {
                            onTapped: history.open(row.modelData.id)
                        }
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
            }
        }

        // The open conversation in full; its title is in the list above.
        Text {
            objectName: "HistoryDetailDate"
            visible: history.detailShown
            text: history.detailWhen
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: DeskChrome.muted
        }
        ScrollView {
            id: detail
            objectName: "HistoryDetail"
            visible: history.detailShown
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(180, detailText.implicitHeight)
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            TextEdit {
                id: detailText
                objectName: "HistoryDetailBody"
                width: detail.availableWidth
                text: history.detailBody
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                font.pixelSize: 13
                color: sheet.lightText
                selectionColor: DeskChrome.cyanBorder
            }
        }

        TextEdit {
            objectName: "HistoryExportPath"
            visible: history.link.length > 0
            Layout.fillWidth: true
            text: history.link
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            readOnly: true
            selectByMouse: true
            font.pixelSize: 11
            color: sheet.lightText
            selectionColor: DeskChrome.cyanBorder
        }
        Text {
            objectName: "HistoryExportError"
            visible: history.exportError.length > 0
            Layout.fillWidth: true
            text: history.exportError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: DeskChrome.amberText
        }

        Row {
            spacing: 8
            PillButton {
                objectName: "HistoryExport"
                title: "导出"
                onClicked: history.exportPicked()
            }
            PillButton {
                objectName: "HistoryClose"
                title: "关闭"
                onClicked: history.close()
            }
        }
    }
}
